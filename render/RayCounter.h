// A count of the rays a render casts on many threads at once: each thread adds
// to a slot of its own, so that counting costs no shared write a ray.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

class RayCounter {
public:
    // One ray more, from any thread.
    void add()
    {
        slots_[threadSlot()].count.fetch_add(1, std::memory_order_relaxed);
    }
    // Every ray added, once the threads that added them are joined.
    uint64_t total() const;
    void reset();

    // A thread's slot, the same for its whole life; threads beyond the slots
    // share them.
    static constexpr size_t slotCount = 64;

private:
    static size_t threadSlot();

    // A cache line each, so that threads never write to one line.
    struct alignas(64) Slot {
        std::atomic<uint64_t> count{0};
    };
    std::array<Slot, slotCount> slots_;
};

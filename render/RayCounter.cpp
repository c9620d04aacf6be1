#include "render/RayCounter.h"

size_t RayCounter::threadSlot()
{
    static std::atomic<size_t> threadsSeen{0};
    thread_local const size_t slot = threadsSeen.fetch_add(1, std::memory_order_relaxed) % slotCount;
    return slot;
}

uint64_t RayCounter::total() const
{
    uint64_t sum = 0;
    for (const Slot& slot : slots_)
        sum += slot.count.load(std::memory_order_relaxed);
    return sum;
}

void RayCounter::reset()
{
    for (Slot& slot : slots_)
        slot.count.store(0, std::memory_order_relaxed);
}

// What the build of the searches' form shares: its fatal messages, its
// aligned blocks, and its work cut into runs that do not depend on the threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geometry/Error.h"
#include "geometry/TaskPool.h"

inline const char* const WideBVH_outOfMemoryMessage = "Out of memory building the object hierarchy";
inline const char* const WideBVH_tooDeepMessage = "Object hierarchy too deep";

// Aligned for the type; wide nodes start on a cache line.
template <typename T>
inline T* WideBVH_allocate(std::size_t count)
{
    constexpr std::size_t alignment = std::max(alignof(T), sizeof(void*));
    const std::size_t bytes = (std::max<std::size_t>(count, 1) * sizeof(T) + alignment - 1) / alignment * alignment;
    T* memory = static_cast<T*>(std::aligned_alloc(alignment, bytes));
    if (memory == nullptr)
        Error_raise(WideBVH_outOfMemoryMessage);
    return memory;
}

// Work is handed out to the pool in this many runs, however many threads it
// has, so that what each run computes is the same on any number.
inline constexpr int32_t WideBVH_runs = 256;

// How many runs cover count items.
inline int32_t WideBVH_runCount(int32_t count)
{
    return std::max(1, std::min(WideBVH_runs, count));
}

// Calls work(run, first, end) for the runs covering [0, count), on the pool.
template <typename Work>
inline void WideBVH_parallel(int32_t count, TaskPool& pool, Work work)
{
    const int32_t runs = WideBVH_runCount(count);
    pool.run(runs, [&](int64_t run) {
        work(static_cast<int32_t>(run), static_cast<int32_t>(static_cast<int64_t>(count) * run / runs),
             static_cast<int32_t>(static_cast<int64_t>(count) * (run + 1) / runs));
    });
}

// What the wide walks do at a leaf, nearest hit or occlusion, and what they
// count while they walk.
#pragma once

#include <cstdint>
#include <limits>

#include <immintrin.h>

#include "geometry/Ray.h"
#include "render/ObjectPacket.h"
#include "render/SearchRecord.h"
#include "render/WideBVH.h"

// A walk keeps at most all children but one per level on its stack, and the
// children of the node it tests.
inline constexpr int WideBVH_stackSize = (WideNode_width - 1) * WideBVH_maxDepth + WideNode_width;

template <typename Real>
struct StackEntry {
    Real entry;  // where the cone enters the child's box, never beyond the double test's entry
    int32_t child;
    int32_t count;  // leaf: its slots; 0: a node
};

// What a search counts for BVHCounts: nothing, which costs nothing, or its
// tests.
struct NoTally {
    void nodesTested(int) {}
    void objectsTested(int) {}
};

struct TestTally {
    uint64_t nodeTests = 0;
    uint64_t objectTests = 0;

    void nodesTested(int count) { nodeTests += static_cast<uint64_t>(count); }
    void objectsTested(int count) { objectTests += static_cast<uint64_t>(count); }
};

// The nearest hit as asking every object in index order finds it.
template <typename Tally>
struct NearestSearch {
    Ray ray;
    RayLanes lanes;
    float bestDistance;  // the walk's limit too
    int32_t bestIndex;
    Tally* tally;

    [[gnu::always_inline]] float* walkLimit() { return &bestDistance; }

    [[gnu::always_inline]] void consider(float distance, int32_t index)
    {
        if (distance < bestDistance || (bestIndex >= 0 && distance == bestDistance && index < bestIndex)) {
            bestIndex = index;
            bestDistance = distance;
        }
    }

    [[gnu::always_inline]] void visitRecords(const RecordList& list)
    {
        tally->objectsTested(list.count);
        const unsigned char* record = list.records;
        for (int32_t k = 0; k < list.count; ++k, record += list.recordSize) {
            float distance;
            if (Record_distance(record, ray, &distance))
                consider(distance, Record_object(record));
        }
    }

    [[gnu::always_inline]] bool visitSlots(const unsigned char* packets, int32_t packetSize, int32_t first,
                                           int32_t count)
    {
        return Slots_visit(packets, packetSize, first, count, [&](const unsigned char* packet, int tested) {
            tally->objectsTested(__builtin_popcount(static_cast<unsigned>(tested)));
            __m128 distances;
            int hits = Packet_hits(packet, tested, lanes, distances);
            if (hits == 0)
                return false;
            float distance[Packet_width];
            _mm_storeu_ps(distance, distances);
            for (; hits != 0; hits &= hits - 1) {
                const int lane = __builtin_ctz(static_cast<unsigned>(hits));
                consider(distance[lane], Record_object(packet + lane * sizeof(RecordHeader)));
            }
            return false;
        });
    }
};

template <typename Tally>
struct OcclusionSearch {
    Ray ray;
    RayLanes lanes;
    float limit;
    Tally* tally;

    [[gnu::always_inline]] float* walkLimit() { return &limit; }

    [[gnu::always_inline]] bool visitRecords(const RecordList& list)
    {
        const unsigned char* record = list.records;
        for (int32_t k = 0; k < list.count; ++k, record += list.recordSize) {
            tally->objectsTested(1);
            float distance;
            if (Record_distance(record, ray, &distance) && distance < limit)
                return true;
        }
        return false;
    }

    [[gnu::always_inline]] bool visitSlots(const unsigned char* packets, int32_t packetSize, int32_t first,
                                           int32_t count)
    {
        const __m128 limits = _mm_set1_ps(limit);
        return Slots_visit(packets, packetSize, first, count, [&](const unsigned char* packet, int tested) {
            tally->objectsTested(__builtin_popcount(static_cast<unsigned>(tested)));
            __m128 distances;
            const int hits = Packet_hits(packet, tested, lanes, distances);
            return (hits & _mm_movemask_ps(_mm_cmplt_ps(distances, limits))) != 0;
        });
    }
};

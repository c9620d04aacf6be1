// The ray searches' own form of the hierarchy: nodes of eight children with
// their boxes side by side, tested all at once, over compact leaf-ordered
// copies of the floats each primitive's test reads, four objects side by side.
#pragma once

#include <atomic>
#include <cstdint>

#include "geometry/HitData.h"
#include "geometry/ObjectArray.h"
#include "geometry/Ray.h"
#include "geometry/TaskPool.h"
#include "render/BVH.h"
#include "render/InstructionSet.h"

inline constexpr int WideNode_width = 8;

// The binary build splits at the median from depth 48 on, so no tree of up to
// 2^31 objects gets near this depth.
inline constexpr int WideBVH_maxDepth = 128;

// 256 bytes, four cache lines. Lanes hold a node's children in no set order;
// lanes from childCount on are empty.
struct alignas(64) WideNode {
    float bounds[2][3][WideNode_width];  // [lower, upper][axis][lane]
    int32_t child[WideNode_width];       // interior: a node index; leaf: its first slot, packet * 4 + lane
    uint16_t count[WideNode_width];      // leaf: its slots; 0 for an interior child
    int32_t childCount;
};

// One collapsed tree with its packets: the objects of the leaf lanes, in the
// binary tree's leaf order, four of one kind side by side; a leaf lane's
// slots may share a packet with its neighbours'. A packet starts with each
// lane's word, the object's index shifted left by 2 over its kind, all bits
// set for an unused lane; its floats follow.
struct WideTree {
    WideNode* nodes;     // node 0 is the root; none when the tree holds no object
    int32_t nodeCount;
    unsigned char* packets;
    int32_t packetCount;
    int32_t packetSize;  // bytes, the same for every packet of the tree
    double slope;        // as the binary tree's
    double lowestDistance;
    float faceSize;      // the largest |face| of any box of the tree
};

// The records of the objects without finite bounds, asked by every ray, in
// ascending index order.
struct RecordList {
    unsigned char* records;
    int32_t recordSize;
    int32_t count;
};

// What the searches did, for benchmarks that weigh a tree: wide nodes tested
// (each a test of all its lanes at once) and objects tested (each used lane
// of a packet, each unbounded record).
struct BVHCounts {
    std::atomic<uint64_t> nodeTests{0};
    std::atomic<uint64_t> objectTests{0};
};

struct WideBVH {
    WideTree trees[2];
    RecordList unbounded;
    BVHCounts* counts;  // null unless the searches are to be counted
};

// Collapses each binary tree into wide nodes and copies the objects' floats
// into records in leaf order, on the pool's threads; takes over bvh and
// releases it. Every node, packet and record is the same, byte for byte, on
// any number of threads. Fatal "Out of memory building the object hierarchy",
// "Object hierarchy too deep".
WideBVH WideBVH_createFromBVH(BVH bvh, const ObjectSource& objects, TaskPool& pool);
void WideBVH_destroy(WideBVH wide);

// The object that asking every object in index order keeps: the smallest
// distance, the lower index on equal distances. Returns its index and stores
// its HitData in *hit, or returns -1. Only for rays BVH_acceptsRay takes.
int32_t WideBVH_nearestHit(const WideBVH* wide, ObjectArray objects, Ray ray, HitData* hit, InstructionSet set);

// The index WideBVH_nearestHit returns, without the hit.
int32_t WideBVH_nearestIndex(const WideBVH* wide, Ray ray, InstructionSet set);

// 1 when some object reports a hit with distance < limit, in no set order.
int WideBVH_isOccluded(const WideBVH* wide, Ray ray, float limit, InstructionSet set);

// Rays searched together walk the trees as one packet, at most this many.
inline constexpr int WideBVH_packetWidth = 8;

// For each of rays[0, count), count from 1 to WideBVH_packetWidth, the index
// WideBVH_nearestHit returns for it, the rays walked together; the HitData is
// the caller's to ask the object for. Only for rays BVH_acceptsRay takes.
void WideBVH_nearestIndices(const WideBVH* wide, const Ray* rays, int count, int32_t* indices, InstructionSet set);

// Bit r set where WideBVH_isOccluded gives 1 for rays[r] and limits[r], the
// rays walked together.
unsigned WideBVH_occludedRays(const WideBVH* wide, const Ray* rays, const float* limits, int count,
                              InstructionSet set);

// The lanes (bit i for lane i) whose box the search would enter for ray, in a
// tree of that slope and lowest distance, within limit: the float test where
// the ray's constants and the node's faces fit in float, else the double one.
int WideBVH_overlappingLanes(const WideNode* node, Ray ray, double slope, float lowestDistance, float limit,
                             InstructionSet set);

// A bounding-volume hierarchy over the objects with finite bounds, plus the
// list of the rest, answering the two ray searches exactly as asking every
// object in array order does.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>

#include "geometry/Bounds.h"
#include "geometry/HitData.h"
#include "geometry/ObjectArray.h"
#include "geometry/Ray.h"
#include "geometry/TaskPool.h"

// 32 bytes. An interior node's first child is the node right after it; its
// second child is at offset.
struct BVHNode {
    float lower[3];
    float upper[3];
    int32_t offset;   // leaf: first entry in order; interior: index of the second child
    uint16_t count;   // objects in a leaf; 0 for an interior node
    uint16_t axis;    // interior: the axis the children were split along
};

// One hierarchy over objects whose slack grows alike with distance.
struct BVHTree {
    BVHNode* nodes;         // depth first; none when the tree holds no object
    int32_t nodeCount;
    int32_t* order;         // object indices, each leaf's a contiguous run
    double slope;           // the largest of its objects', nudged off every float value
    double lowestDistance;  // the most negative distance any of its objects reports
};

// What the searches did, for benchmarks that weigh a tree: boxes tested and
// objects asked.
struct BVHCounts {
    std::atomic<uint64_t> nodeTests{0};
    std::atomic<uint64_t> objectTests{0};
};

// Flat objects' slack grows far more slowly with distance than a sphere's, so
// they get a tree of their own and thin rays.
struct BVH {
    BVHTree trees[2];
    int32_t* unbounded;  // object indices every ray asks, ascending
    int32_t unboundedCount;
    BVHCounts* counts;   // null unless the searches are to be counted
};

// The build's passing blocks are mapped and unmapped directly, so that their
// memory goes back to the system when they are released, whatever the
// allocator would make of blocks of their size.
struct MappedDeleter {
    std::size_t bytes;
    void operator()(void* memory) const;
};
using BoundsArray = std::unique_ptr<Bounds[], MappedDeleter>;

// The bounds of every object, by index, each asked of its object once.
// Fatal "Out of memory building the object hierarchy".
BoundsArray BVH_objectBounds(ObjectArray objects, TaskPool& pool);

// Built from the objects' bounds (binned surface-area heuristic), which it
// releases once it has sorted them into the trees. The result does not depend
// on the pool's thread count. Fatal "Out of memory building the object hierarchy".
BVH BVH_create(ObjectArray objects, BoundsArray bounds, TaskPool& pool);
void BVH_destroy(BVH bvh);

// 1 when the searches below may be used for the ray (finite, moderate origin;
// unit direction up to rounding); otherwise ask every object.
int BVH_acceptsRay(Ray ray);

// The object that asking every object in index order keeps: the smallest
// distance, the lower index on equal distances. Returns its index and stores
// its HitData in *hit, or returns -1.
int32_t BVH_nearestHit(const BVH* bvh, ObjectArray objects, Ray ray, HitData* hit);

// 1 when some object reports a hit with distance < limit, in no set order.
int BVH_isOccluded(const BVH* bvh, ObjectArray objects, Ray ray, float limit);

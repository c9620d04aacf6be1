// A bounding-volume hierarchy over the objects with finite bounds, plus the
// list of the rest: the binary tree the ray searches' wide nodes are
// collapsed from (WideBVH).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <memory>

#include "geometry/Bounds.h"
#include "geometry/Ray.h"
#include "geometry/TaskPool.h"
#include "render/ObjectSource.h"

// 32 bytes. An interior node's first child is the node right after it; its
// second child is at offset.
struct BVHNode {
    float lower[3];
    float upper[3];
    int32_t offset;  // leaf: first entry in order; interior: index of the second child
    int32_t count;   // objects in a leaf; 0 for an interior node
};

// One hierarchy over objects whose slack grows alike with distance.
struct BVHTree {
    BVHNode* nodes;         // depth first; none when the tree holds no object
    int32_t nodeCount;
    int32_t* order;         // object indices, each leaf's a contiguous run
    double slope;           // the largest of its objects', nudged off every float value
    double lowestDistance;  // the most negative distance any of its objects reports
};

// Flat objects' slack grows far more slowly with distance than a sphere's, so
// they get a tree of their own and thin rays.
struct BVH {
    BVHTree trees[2];
    int32_t* unbounded;  // object indices every ray asks, ascending
    int32_t unboundedCount;
};

// The build's passing blocks are mapped and unmapped directly, so that their
// memory goes back to the system when they are released, whatever the
// allocator would make of blocks of their size.
struct MappedDeleter {
    std::size_t bytes;
    void operator()(void* memory) const;
};
template <typename T>
using MappedBlock = std::unique_ptr<T[], MappedDeleter>;
using BoundsArray = MappedBlock<Bounds>;

// bytes mapped directly, 0 and aligned to the page; with faultIn, every
// page is faulted in as it is mapped, which costs one thread that is about to
// fill the whole block less than a fault a page (many threads faulting in
// their parts side by side are faster still). Fatal "Out of memory building
// the object hierarchy".
void* BVH_mapBytes(std::size_t bytes, bool faultIn = false);

// A passing block of count Ts (room for one at least).
template <typename T>
MappedBlock<T> BVH_map(std::size_t count, bool faultIn = false)
{
    const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
    return MappedBlock<T>(static_cast<T*>(BVH_mapBytes(bytes, faultIn)), MappedDeleter{bytes});
}

// Gives the whole pages among bytes at memory back to the system, in
// stretches on the pool's threads side by side; the mapping (or the
// allocation) stays, to be unmapped (freed) at once. Unmapping alone frees
// every page on one thread, holding the process's lock on its memory map.
void BVH_releasePages(void* memory, std::size_t bytes, TaskPool& pool);

// Releases a passing block: its pages on the pool, then the mapping.
template <typename T>
void BVH_release(MappedBlock<T>& block, TaskPool& pool)
{
    BVH_releasePages(block.get(), block.get_deleter().bytes, pool);
    block.reset();
}

// The bounds of every object, by index, each asked of its object once.
// Fatal "Out of memory building the object hierarchy".
BoundsArray BVH_objectBounds(const ObjectSource& objects, TaskPool& pool);

// Built from the objects' bounds (binned surface-area heuristic), which it
// releases once it has sorted them into the trees. The result does not depend
// on the pool's thread count. Fatal "Out of memory building the object hierarchy".
BVH BVH_create(const ObjectSource& objects, BoundsArray bounds, TaskPool& pool);
// Frees a tree's nodes (their pages given back on the pool's threads when
// there is one), or its order, as soon as they are read; sets them null.
void BVHTree_releaseNodes(BVHTree& tree, TaskPool* pool = nullptr);
void BVHTree_releaseOrder(BVHTree& tree);
// Frees the arrays that are left.
void BVH_destroy(BVH bvh);

// 1 when the searches through the hierarchy may be used for the ray (finite, moderate origin;
// unit direction up to rounding); otherwise ask every object. Inline: every ray
// a render casts asks it, and a call would pass the ray through memory.
inline int BVH_acceptsRay(Ray ray)
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lengthSquared =
        direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    const bool originModerate = std::fabs(origin[0]) <= Bounds_maxOrigin &&
                                std::fabs(origin[1]) <= Bounds_maxOrigin &&
                                std::fabs(origin[2]) <= Bounds_maxOrigin;
    return originModerate && std::fabs(lengthSquared - 1.0) <= Bounds_directionTolerance ? 1 : 0;
}

// A bounding-volume hierarchy over the objects with finite bounds, plus the
// list of the rest: the binary tree the ray searches' wide nodes are
// collapsed from (WideBVH).
#pragma once

#include <cstdint>

#include "geometry/HitData.h"
#include "geometry/ObjectArray.h"
#include "geometry/Ray.h"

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

// Flat objects' slack grows far more slowly with distance than a sphere's, so
// they get a tree of their own and thin rays.
struct BVH {
    BVHTree trees[2];
    int32_t* unbounded;  // object indices every ray asks, ascending
    int32_t unboundedCount;
};

// Built once from the objects' bounds operations (binned surface-area heuristic).
BVH BVH_create(ObjectArray objects);
// Frees the arrays, each a malloc block; a null one is left alone.
void BVH_destroy(BVH bvh);

// 1 when the searches through the hierarchy may be used for the ray (finite, moderate origin;
// unit direction up to rounding); otherwise ask every object.
int BVH_acceptsRay(Ray ray);

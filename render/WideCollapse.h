// The collapse of a binary tree into the searches' wide nodes, on a pool's
// threads, node for node what the one pass from the root makes.
#pragma once

#include <cstdint>

#include "geometry/TaskPool.h"
#include "render/BVH.h"
#include "render/ObjectPacket.h"
#include "render/WideBVH.h"

// A subtree of at most this many objects is one leaf lane: one packet when its
// objects are of one kind. Its box is the subtree's.
inline constexpr int32_t WideBVH_leafObjects = 2 * Packet_width;

// Sets wide's nodes and their count from the binary tree: a leaf lane holds,
// for now, the first position of its objects in the tree's order and their
// count. Fatal "Object hierarchy too deep", "Out of memory building the
// object hierarchy".
void WideTree_collapse(WideTree& wide, const BVHTree& tree, TaskPool& pool);

// The largest |face| of the node's boxes; a node's boxes hold those of every
// node below it, so the root's bounds the whole tree.
float WideNode_faceSize(const WideNode& node);

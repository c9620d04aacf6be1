// A collapsed tree's packets: each leaf lane's objects, in the binary tree's
// leaf order, four of one kind side by side, neighbours sharing a packet.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/TaskPool.h"
#include "render/BVH.h"
#include "render/ObjectSource.h"
#include "render/WideBVH.h"

// Turns each leaf lane's run of the order into slots of packets, in the order
// of the nodes; the lane then holds its first slot and their count. The
// packets are counted, then laid out with their headers, over runs of nodes,
// each run from a packet of its own; then the order is released, before the
// objects' floats are copied in, so that the two never take memory together.
// kinds holds every object's record kind. Fatal "Out of memory building the
// object hierarchy".
void WideTree_fillPackets(WideTree& wide, BVHTree& tree, const ObjectSource& objects,
                          const std::vector<uint8_t>& kinds, TaskPool& pool);

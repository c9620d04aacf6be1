#include "render/WideBVH.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "geometry/Error.h"
#include "render/PacketLayout.h"
#include "render/SearchRecord.h"
#include "render/WideBuild.h"
#include "render/WideCollapse.h"

namespace {

// Every object's record kind, read in index order.
std::vector<uint8_t> Objects_kinds(const ObjectSource& objects, TaskPool& pool)
{
    std::vector<uint8_t> kinds(static_cast<std::size_t>(objects.count()));
    WideBVH_parallel(objects.count(), pool, [&](int32_t, int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i)
            kinds[static_cast<std::size_t>(i)] = static_cast<uint8_t>(Record_kindOfType(objects.type(i)));
    });
    return kinds;
}

// Makes wide, which starts empty, from the binary tree, releasing each of the
// tree's arrays as soon as it is read, so that the packets do not take their
// memory on top of the nodes'. What it has allocated when it fails is wide's.
void WideTree_create(WideTree& wide, BVHTree& tree, const ObjectSource& objects, const std::vector<uint8_t>& kinds,
                     TaskPool& pool)
{
    wide.slope = tree.slope;
    wide.lowestDistance = tree.lowestDistance;
    if (tree.nodeCount == 0)
        return;
    WideTree_collapse(wide, tree, pool);
    wide.faceSize = WideNode_faceSize(wide.nodes[0]);
    BVHTree_releaseNodes(tree, &pool);
    tree.nodeCount = 0;
    WideTree_fillPackets(wide, tree, objects, kinds, pool);
}

}  // namespace

WideBVH WideBVH_createFromBVH(BVH bvh, const ObjectSource& objects, TaskPool& pool)
{
    WideBVH wide{};
    const auto releaseAll = [&] {
        WideBVH_destroy(wide);
        BVH_destroy(bvh);
    };
    try {
        if (objects.count() > RecordHeader_maxObjects)
            Error_raise(WideBVH_outOfMemoryMessage);
        const std::vector<uint8_t> kinds = Objects_kinds(objects, pool);
        for (int tree = 0; tree < 2; ++tree)
            WideTree_create(wide.trees[tree], bvh.trees[tree], objects, kinds, pool);
        wide.unbounded.count = bvh.unboundedCount;
        wide.unbounded.records =
            Records_create(objects, bvh.unbounded, bvh.unboundedCount, &wide.unbounded.recordSize);
    } catch (const std::bad_alloc&) {
        releaseAll();
        Error_raise(WideBVH_outOfMemoryMessage);
    } catch (...) {
        releaseAll();
        throw;
    }
    BVH_destroy(bvh);
    return wide;
}

void WideBVH_destroy(WideBVH wide)
{
    for (const WideTree& tree : wide.trees) {
        std::free(tree.nodes);
        std::free(tree.packets);
    }
    std::free(wide.unbounded.records);
}

/*
 * Checks that a BVH build gives the same bytes on one thread as on several, lists objects without
 * finite bounds apart, maps memory faulted in or not as asked, and refuses unsuitable rays. Each
 * build case fills one seeded scene, built first on a single thread as the reference and then on
 * larger pools. The builds are flattened to bytes and compared whole, so a change in node layout
 * or item order counts even where searches would agree.
 */
#include "render/BVH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "render/RandomScene.h"
#include "support/Resident.h"

namespace {

// The pool ends with this call, so the BVH is used after it is gone. The caller must hand the
// result to BVH_destroy.
BVH buildOn(int threads, ObjectArray objects)
{
    TaskPool pool(threads);
    return BVH_create(objects, BVH_objectBounds(objects, pool), pool);
}

// The trees and the unbounded list as bytes.
std::string bytesOf(const BVH& bvh)
{
    std::string bytes;
    auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    for (const BVHTree& tree : bvh.trees) {
        append(&tree.nodeCount, sizeof tree.nodeCount);
        // Whole nodes are copied, so padding bytes, if a node has them, are compared too.
        append(tree.nodes, sizeof(BVHNode) * static_cast<std::size_t>(tree.nodeCount));
        // The length of order is taken from the nodes: their counts add up to its number of
        // entries.
        int32_t itemCount = 0;
        for (int32_t i = 0; i < tree.nodeCount; ++i)
            itemCount += tree.nodes[i].count;
        append(tree.order, sizeof(int32_t) * static_cast<std::size_t>(itemCount));
        append(&tree.slope, sizeof tree.slope);
        append(&tree.lowestDistance, sizeof tree.lowestDistance);
    }
    append(bvh.unbounded, sizeof(int32_t) * static_cast<std::size_t>(bvh.unboundedCount));
    return bytes;
}

struct BuildCase {
    const char* name;
    std::function<void(RandomScene& scene)> fill;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BVHBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BVHBuild, TheTreesDoNotDependOnTheThreadCount)
{
    RandomScene scene(11);
    GetParam().fill(scene);
    const BVH reference = buildOn(1, scene.array());
    const std::string expected = bytesOf(reference);
    for (const int threads : {2, 3, 15}) {
        const BVH bvh = buildOn(threads, scene.array());
        // Wrapped in EXPECT_TRUE, so a failure prints the thread count and not the tree bytes.
        EXPECT_TRUE(bytesOf(bvh) == expected) << threads << " threads";
        BVH_destroy(bvh);
    }
    BVH_destroy(reference);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, BVHBuild,
    ::testing::Values(
        // Every kind of object, and more of them than one chunk of work.
        BuildCase{"Mixed", [](RandomScene& scene) { scene.fill(30000, 10.0); }},
        // Centroids that coincide: no boundary separates them, so the top is
        // divided at medians.
        BuildCase{"Coincident",
                  [](RandomScene& scene) {
                      for (int i = 0; i < 12000; ++i)
                          scene.addSphere({1, 2, 3}, 0.5f);
                  }},
        // Clusters ever farther apart: each division splits off a few, so
        // the top runs deep.
        BuildCase{"Deep",
                  [](RandomScene& scene) {
                      // 21000 spheres: the centres run from x = 1 to 1.6^69, about 1.2e14, well
                      // within float range, and differ only in y inside a cluster.
                      for (int cluster = 0; cluster < 70; ++cluster)
                          for (int i = 0; i < 300; ++i)
                              scene.addSphere({std::pow(1.6f, static_cast<float>(cluster)), 0.001f * i, 0}, 0.1f);
                  }}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BVH, ObjectsWithoutFiniteBoundsAreListedApartInIndexOrder)
{
    RandomScene scene(3);
    RandomScene_addUnboundedThenBounded(scene);
    const BVH bvh = buildOn(1, scene.array());
    // A wrong count ends the test here, before entries that may not exist are read.
    ASSERT_EQ(bvh.unboundedCount, 3);
    EXPECT_EQ(bvh.unbounded[0], 0);
    EXPECT_EQ(bvh.unbounded[1], 1);
    EXPECT_EQ(bvh.unbounded[2], 2);
    EXPECT_EQ(bvh.trees[0].nodeCount, 0);
    ASSERT_EQ(bvh.trees[1].nodeCount, 1);
    EXPECT_EQ(bvh.trees[1].nodes[0].count, 1);
    // order holds indices into the array passed in: the sphere is 3, though alone in its tree.
    EXPECT_EQ(bvh.trees[1].order[0], 3);
    BVH_destroy(bvh);
}

// A block one thread is about to fill is faulted in as it is mapped; any
// other is left to fault in page by page.
TEST(BVH, MapsBlocksFaultedInOnlyWhenAsked)
{
    constexpr std::size_t count = std::size_t{4} << 20;
    for (const bool faultIn : {false, true}) {
        const MappedBlock<unsigned char> block = BVH_map<unsigned char>(count, faultIn);
        EXPECT_EQ(Resident_isPage(block.get()), faultIn) << faultIn;
        EXPECT_EQ(Resident_isPage(block.get() + count - 1), faultIn) << faultIn;
        // Read after the residency checks, since touching the block can itself fault in a page.
        EXPECT_EQ(block[count / 2], 0);
    }
}

TEST(BVH, RefusesRaysItGivesNoPromiseFor)
{
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1}}), 1);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 0}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {NAN, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{NAN, 0, 0}, {0, 0, 1}}), 0);
    // A finite origin is refused as well once it lies too far out.
    EXPECT_EQ(BVH_acceptsRay({{1e16f, 0, 0}, {0, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1.01f}}), 0);
}

}  // namespace

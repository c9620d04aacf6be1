#include "render/BVH.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/RandomScene.h"

namespace {

TEST(BVH, ObjectsWithoutFiniteBoundsGoToTheUnboundedList)
{
    RandomScene scene(3);
    scene.addPlane({0, 1, 0}, {0, -1, 0});
    scene.addSphere({NAN, 0, 0}, 1.0f);
    scene.addSphere({0, 0, 5}, INFINITY);
    scene.addSphere({0, 0, 5}, 1.0f);
    const BVH bvh = BVH_create(scene.array());
    ASSERT_EQ(bvh.unboundedCount, 3);
    EXPECT_EQ(bvh.unbounded[0], 0);
    EXPECT_EQ(bvh.unbounded[1], 1);
    EXPECT_EQ(bvh.unbounded[2], 2);
    BVH_destroy(bvh);
}

TEST(BVH, RefusesRaysItGivesNoPromiseFor)
{
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1}}), 1);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 0}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {NAN, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{NAN, 0, 0}, {0, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{1e16f, 0, 0}, {0, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1.01f}}), 0);
}

}  // namespace

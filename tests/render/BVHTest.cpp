#include "render/BVH.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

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

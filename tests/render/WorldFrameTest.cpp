/*
 * Builds a World from a camera and compares its view corner, right and down vectors with frames
 * worked out by hand. The parameterised cases feed Camera_create and then World_create; a second
 * set gives cameras from which no frame can be made and expects the fatal message "0". Further
 * tests look at the order of the light array and call World_shade directly, which needs no World.
 */
#include <gtest/gtest.h>

#include "render/World.h"
#include "support/Fatal.h"

namespace {

struct FrameCase {
    const char* name;
    Vector location, lookAt, sky;
    float zoom;
    float width, height;  // of the view plane
    // corner is location + zoom * sight - width/2 * right - height/2 * down, with right and down
    // of length 1. FourByThree: (0,0,1) - 2 * (1,0,0) - 1.5 * (0,-1,0) = (-2, 1.5, 1).
    Vector corner, right, down;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class WorldFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(WorldFrame, ViewCornerAndAxes)
{
    const FrameCase& c = GetParam();
    // The 240 by 240 pixels leave no trace in the expected vectors, which are in view plane units
    // rather than per pixel.
    const Camera camera = Camera_create(c.location, c.lookAt, c.sky, c.zoom, c.width, c.height, 240, 240);
    WorldHandle world(World_create(ObjectList_createEmpty(), LightList_createEmpty(), camera,
                                   Color{1, 2, 3}));
    EXPECT_EQ(world->viewCorner, c.corner);
    EXPECT_EQ(world->viewRight, c.right);
    EXPECT_EQ(world->viewDown, c.down);
    EXPECT_EQ(world->background, (Color{1, 2, 3}));
    EXPECT_EQ(world->camera.zoom, c.zoom);
    EXPECT_EQ(world->objects.count, 0);
    EXPECT_EQ(world->lights.count, 0);
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cameras, WorldFrame,
    testing::Values(
        FrameCase{"AlongZ", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1, 1, {-0.5f, 0.5f, 1}, {1, 0, 0}, {0, -1, 0}},
        FrameCase{"FromBehind", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 1, 1, 1, {-0.5f, 0.5f, -4}, {1, 0, 0},
                  {0, -1, 0}},
        FrameCase{"ZoomTwo", {0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 2, 1, 1, {-0.5f, 0.5f, -3}, {1, 0, 0},
                  {0, -1, 0}},
        FrameCase{"FourByThree", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 4, 3, {-2.0f, 1.5f, 1}, {1, 0, 0},
                  {0, -1, 0}},
        // Only the part of sky across the line of sight counts, not its length.
        FrameCase{"SlantedSky", {0, 0, 0}, {0, 0, 1}, {0, 5, 3}, 1, 1, 1, {-0.5f, 0.5f, 1}, {1, 0, 0},
                  {0, -1, 0}},
        FrameCase{"UpsideDown", {0, 0, 0}, {0, 0, 1}, {0, -1, 0}, 1, 1, 1, {0.5f, -0.5f, 1}, {-1, 0, 0},
                  {0, 1, 0}}),
    [](const testing::TestParamInfo<FrameCase>& param) { return param.param.name; });

TEST(WorldFrame, ArraysListTheLastNamedItemFirst)
{
    LightList lights = LightList_createEmpty();
    lights = LightList_insert({1, 0, 0}, lights);
    lights = LightList_insert({2, 0, 0}, lights);
    const Camera camera = Camera_create({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1, 1, 1, 1, 1);
    WorldHandle world(World_create(ObjectList_createEmpty(), lights, camera, Color{}));
    // Stops the test here on a wrong count, before the items are indexed.
    ASSERT_EQ(world->lights.count, 2);
    EXPECT_EQ(world->lights.items[0], (Vector{2, 0, 0}));
    EXPECT_EQ(world->lights.items[1], (Vector{1, 0, 0}));
}

struct BadCamera {
    const char* name;
    Camera camera;
};

void PrintTo(const BadCamera& c, std::ostream* os) { *os << c.name; }

class WorldFrameFailure : public testing::TestWithParam<BadCamera> {};

// A camera that looks nowhere or whose sky gives no sideways direction.
TEST_P(WorldFrameFailure, EndsWithZero)
{
    expectFatal([&] { World_create(ObjectList_createEmpty(), LightList_createEmpty(), GetParam().camera, Color{}); },
                "0");
}

// LookAtLocation has a line of sight of length 0. SkyAlongSight has sky (0,0,2) parallel to sight
// (0,0,1), so nothing of it is left across the view.
INSTANTIATE_TEST_SUITE_P(
    Cameras, WorldFrameFailure,
    testing::Values(BadCamera{"AllZero", Camera{}},
                    BadCamera{"LookAtLocation", Camera_create({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 1, 1, 1, 1, 1)},
                    BadCamera{"SkyAlongSight", Camera_create({0, 0, 0}, {0, 0, 1}, {0, 0, 2}, 1, 1, 1, 1, 1)},
                    BadCamera{"ZeroSky", Camera_create({0, 0, 0}, {0, 0, 1}, {0, 0, 0}, 1, 1, 1, 1, 1)}),
    [](const testing::TestParamInfo<BadCamera>& param) { return param.param.name; });

TEST(WorldShade, AbsoluteCosineTowardsTheLight)
{
    const Vector up{0, 1, 0};
    EXPECT_FLOAT_EQ(World_shade({0, 10, 0}, {0, 0, 0}, up), 1.0f);
    // The back side counts as its mirror image.
    EXPECT_FLOAT_EQ(World_shade({0, -10, 0}, {0, 0, 0}, up), 1.0f);
    // Measured from the offset point (0, 0.001, 0): a light at (1, 1.001, 0) is at 45 degrees.
    EXPECT_FLOAT_EQ(World_shade({1, 1.001f, 0}, {0, 0, 0}, up), std::sqrt(0.5f));
    // From the offset point the light lies at (sqrt 3, 1, 0), at distance 2, so the cosine is 1/2.
    EXPECT_NEAR(World_shade({std::sqrt(3.0f), 1.001f, 0}, {0, 0, 0}, up), 0.5f, 1e-6f);
}

TEST(WorldShade, LightAtTheOffsetPointIsFatal)
{
    const Vector point{1, 2, 3};
    const Vector normal{0, 0, 1};
    // Computed rather than written as 3.001, because the vector to the light must come out as
    // exactly zero.
    const Vector offsetPoint = Vector_add(point, Vector_multiply(0.001f, normal));
    expectFatal([&] { World_shade(offsetPoint, point, normal); }, "0");
}

}  // namespace

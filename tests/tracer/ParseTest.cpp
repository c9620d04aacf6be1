/*
 * Parses small scene texts into a world and compares its camera, background, objects and lights
 * with expected values, once from clean scene globals and once from globals filled beforehand.
 */
#include <gtest/gtest.h>

#include "scene/Baseparse.h"
#include "support/Render.h"

namespace {

// parse through worldFromScene, which resets only the scanner: the scene
// globals stay as a test sets them, so that parse must reset them itself.
class ParseScene : public testing::Test {
protected:
    void SetUp() override { Scene_reset(); }
    void TearDown() override { Scene_reset(); }
};

TEST_F(ParseScene, BuildsTheWorldWithTheGivenViewSettings)
{
    const WorldHandle world = worldFromScene(
        "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
        "background { color red 1 green 0 blue 0 }\n"
        "sphere { <0, 0, 0>, 1 }\nplane { <0, 1, 0>, 0 }\nlight_source { <1, 2, 3> }\n",
        Parameters_create(2.0f, 4.0f, 3.0f, 40, 30));
    EXPECT_EQ(world->camera.zoom, 2.0f);
    EXPECT_EQ(world->camera.pixelWidth, 40);
    EXPECT_EQ(world->camera.pixelHeight, 30);
    EXPECT_EQ(world->camera.worldWidth, 4.0f);
    EXPECT_EQ(world->camera.worldHeight, 3.0f);
    // The eye at z = -5 looks along +z, so zoom 2 puts the view plane's centre at (0, 0, -3); half
    // of the 4 x 3 size then leads left to x = -2 and up to y = 1.5.
    EXPECT_EQ(world->viewCorner, (Vector{-2.0f, 1.5f, -3.0f}));
    EXPECT_EQ(world->background, (Color{255, 0, 0}));
    // Asserted, not expected, because the next line indexes the list.
    ASSERT_EQ(world->objects.count, 2);
    // The plane comes after the sphere in the text but is first here: the last object named leads
    // the list.
    EXPECT_EQ(world->objects.items[0]->type, OBJECT_PLANE);
    ASSERT_EQ(world->lights.count, 1);
    EXPECT_EQ(world->lights.items[0], (Vector{1, 2, 3}));
}

TEST_F(ParseScene, ResetsTheSceneGlobalsFirst)
{
    // The scene below names neither background nor light, so any value left over from these two
    // would show in the world.
    global_background = {9, 9, 9};
    global_lightList = LightList_insert({1, 1, 1}, LightList_createEmpty());
    const WorldHandle world = worldFromScene("camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n",
                                             Parameters_create(1, 1, 1, 1, 1));
    EXPECT_EQ(world->background, (Color{0, 0, 0}));
    EXPECT_EQ(world->lights.count, 0);
}

}  // namespace

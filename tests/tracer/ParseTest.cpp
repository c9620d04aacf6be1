#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

// Runs parse over scene text given as the lexer's input, in a clean scene state.
class ParseScene : public testing::Test {
protected:
    void TearDown() override
    {
        Scene_reset();
        if (input_ != nullptr)
            std::fclose(input_);
    }

    WorldHandle parseText(const std::string& scene, float zoom, int32_t pixelWidth,
                          int32_t pixelHeight, float worldWidth, float worldHeight)
    {
        Scene_reset();
        input_ = std::tmpfile();
        std::fputs(scene.c_str(), input_);
        std::rewind(input_);
        yyin = input_;
        return WorldHandle(parse(zoom, pixelWidth, pixelHeight, worldWidth, worldHeight));
    }

private:
    std::FILE* input_ = nullptr;
};

TEST_F(ParseScene, BuildsTheWorldWithTheGivenViewSettings)
{
    const WorldHandle world = parseText(
        "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
        "background { color red 1 green 0 blue 0 }\n"
        "sphere { <0, 0, 0>, 1 }\nplane { <0, 1, 0>, 0 }\nlight_source { <1, 2, 3> }\n",
        2.0f, 40, 30, 4.0f, 3.0f);
    EXPECT_EQ(world->camera.zoom, 2.0f);
    EXPECT_EQ(world->camera.pixelWidth, 40);
    EXPECT_EQ(world->camera.pixelHeight, 30);
    EXPECT_EQ(world->camera.worldWidth, 4.0f);
    EXPECT_EQ(world->camera.worldHeight, 3.0f);
    EXPECT_EQ(world->viewCorner, (Vector{-2.0f, 1.5f, -3.0f}));
    EXPECT_EQ(world->background, (Color{255, 0, 0}));
    ASSERT_EQ(world->objects.count, 2);
    EXPECT_EQ(world->objects.items[0]->type, OBJECT_PLANE);
    ASSERT_EQ(world->lights.count, 1);
    EXPECT_EQ(world->lights.items[0], (Vector{1, 2, 3}));
}

TEST_F(ParseScene, ResetsTheSceneGlobalsFirst)
{
    global_background = {9, 9, 9};
    global_lightList = LightList_insert({1, 1, 1}, LightList_createEmpty());
    const WorldHandle world =
        parseText("camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n", 1, 1, 1, 1, 1);
    EXPECT_EQ(world->background, (Color{0, 0, 0}));
    EXPECT_EQ(world->lights.count, 0);
}

}  // namespace

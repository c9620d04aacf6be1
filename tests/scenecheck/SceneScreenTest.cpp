// SceneScreen in-process: it sees nothing in scenes where the checker finds
// nothing, so that glimmerbox reads them once, and it sees two objects in
// one place among many, on one thread and on several. (That it never misses
// what the checker finds is part of the verdict in SceneCheckTest.)
#include "scenecheck/SceneScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scene/Baseparse.h"
#include "scenecheck/SceneCheck.h"
#include "support/Process.h"
#include "support/ScannerInput.h"
#include "support/SceneWriter.h"
#include "support/Scenes.h"
#include "tracer/Tracer.h"

namespace {

CommandLineScan optionsFor(int32_t width, int32_t height)
{
    CommandLineScan options{};
    options.parameters = Parameters_create(1, static_cast<float>(1.0 * width / height), 1, width, height);
    options.reflectionDepth = 5;
    return options;
}

// The screen's view of text read on threadCount threads as glimmerbox reads
// it: into a compact scene, whose objects the screen looks at before the
// World is built from it.
bool screenSees(const std::string& text, const CommandLineScan& options, int threadCount)
{
    Scene_reset();
    bool sees = false;
    {
        const ScannerInput input(text);
        Tracer_prepareScene(options.parameters);
        SceneNotes notes;
        CompactScene objects;
        ParseOptions parse = ParseOptions_default();
        parse.threadCount = threadCount;
        parse.notes = &notes;
        parse.compact = &objects;
        EXPECT_EQ(yyparseWithOptions(parse), 0);
        const bool objectsMayFind =
            SceneScreen_objectsMayFind(notes, ObjectSource(objects), global_camera, global_lightList);
        WorldOptions build;
        build.threadCount = threadCount;
        const WorldHandle world(
            World_createFromScene(objects, global_lightList, global_camera, global_background, build));
        const Parameters& p = options.parameters;
        sees = SceneScreen_mayFind(notes, objectsMayFind, world.get(), options, {0, 0, p.pixelWidth, p.pixelHeight},
                                   threadCount);
    }
    Scene_reset();
    return sees;
}

// A height field of 2 x 200 x 200 triangles in front of the camera, more
// than one thread hashes alone, with the triangle number twin written twice.
std::string field(int twin)
{
    SceneWriter scene;
    scene.camera({0, 20, -40}, {0, 0, 0}).light({-30, 50, 10});
    int number = 0;
    for (int i = 0; i < 200; i++)
        for (int j = 0; j < 200; j++) {
            const Vector a{i * 0.5f - 50, 0.01f * static_cast<float>((i * j) % 7), j * 0.5f - 50};
            for (int half = 0; half < 2; half++) {
                const Vector b = half ? Vector{a.x + 0.5f, a.y, a.z} : Vector{a.x, a.y, a.z + 0.5f};
                const int copies = number++ == twin ? 2 : 1;
                for (int copy = 0; copy < copies; copy++)
                    scene.triangle(a, b, {a.x + 0.5f, a.y, a.z + 0.5f});
            }
        }
    return scene.text();
}

}  // namespace

TEST(SceneScreen, SeesNothingWhereTheCheckerFindsNothing)
{
    int clean = 0;
    for (unsigned seed = 1; seed <= 40; seed++) {
        const std::string text = seededScene(seed);
        const CommandLineScan options = optionsFor(40, 30);
        if (!SceneCheck_run(text, options).findings.empty())
            continue;
        clean++;
        EXPECT_FALSE(screenSees(text, options, 4)) << "seed " << seed;
    }
    EXPECT_GT(clean, 20) << "most seeded scenes are clean";
}

TEST(SceneScreen, SeesEachWarningAloneInACleanScene)
{
    const std::string camera = "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n";
    const std::string light = "light_source { <-3, 4, -6> }\n";
    const std::string ball = "sphere { <0, 0, 0>, 1 }\n";
    const CommandLineScan options = optionsFor(32, 24);
    ASSERT_TRUE(SceneCheck_run(camera + light + ball, options).findings.empty());
    EXPECT_FALSE(screenSees(camera + light + ball, options, 2));
    struct Case {
        const char* name;
        std::string text;
        CommandLineScan options;
    };
    CommandLineScan stretched = options;
    stretched.parameters.worldWidth = 1;
    for (const Case& c : std::vector<Case>{
             {"a camera replaced", camera + camera + light + ball, options},
             {"a background replaced",
              camera + "background { colour rgb <0, 0, 1> }\nbackground { colour rgb <0, 0, 1> }\n" + light + ball,
              options},
             {"a colour out of range", camera + light + "sphere { <0, 0, 0>, 1 pigment { color rgb <1, 1.5, 0> } }\n",
              options},
             {"a negative radius", camera + light + ball + "sphere { <2, 0, 0>, -0.5 }\n", options},
             {"a plane's number that moves nothing", camera + light + ball + "plane { <0, 1, 0>, -2 }\n", options},
             {"two spheres in one place", camera + light + ball + ball, options},
             {"a light inside a sphere", camera + light + ball + "sphere { <-3, 4, -6>, 0.5 }\n", options},
             {"no light", camera + ball, options},
             {"no light reaches", camera + "light_source { <0, 0, -10> }\nplane_point { <0, 0, -7>, <0, 0, 1> }\n" + ball,
              options},
             {"everything behind", camera + light + "sphere { <0, 0, -9>, 1 }\n", options},
             {"a stretched view", camera + light + ball, stretched},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SceneCheck_run(c.text, c.options).findings.empty());
        EXPECT_TRUE(screenSees(c.text, c.options, 2));
    }
}

TEST(SceneScreen, SeesTwoObjectsInOnePlaceAmongManyOnAnyThreadCount)
{
    const CommandLineScan options = optionsFor(64, 48);
    const std::string distinct = field(-1);
    ASSERT_TRUE(SceneCheck_run(distinct, options).findings.empty());
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_FALSE(screenSees(distinct, options, threads));
        for (const int twin : {0, 40000, 79999})
            EXPECT_TRUE(screenSees(field(twin), options, threads)) << twin;
    }
}

// Pictures of more pixels than the first stretch of the look for light: a
// scene lit nowhere, and one whose sphere in view lies in the shadow of one
// behind the camera, lit only on a speck a pixel or two wide, which the
// spread order meets after thousands of pixels.
TEST(SceneScreen, LooksForALitSurfaceThroughAWholeLargePictureOnAnyThreadCount)
{
    const std::string camera = "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n";
    const std::string unlit =
        camera + "light_source { <0, 0, -10> }\nplane_point { <0, 0, -7>, <0, 0, 1> }\nsphere { <0, 0, 0>, 1 }\n";
    const std::string speck = camera +
                              "light_source { <0, 0, -10> }\nsphere { <0, 0, -7>, 0.5 }\nsphere { <0, 0, 0>, 1 }\n"
                              "sphere { <2, 1.2, 0>, 0.015 }\n";
    const CommandLineScan options = optionsFor(200, 200);
    ASSERT_FALSE(SceneCheck_run(unlit, options).findings.empty());
    ASSERT_TRUE(SceneCheck_run(speck, options).findings.empty());
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(screenSees(unlit, options, threads));
        EXPECT_FALSE(screenSees(speck, options, threads));
    }
}

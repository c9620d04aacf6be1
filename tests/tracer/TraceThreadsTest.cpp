// trace on several threads against the plain loop: the same image bytes, the
// same progress lines and the same fatal error, on seeded scenes.
#include <gtest/gtest.h>

#include <string>

#include "scene/Baseparse.h"
#include "support/Progress.h"
#include "support/Render.h"
#include "support/Scenes.h"

namespace {

struct Settings {
    int32_t width;
    int32_t height;
    int32_t reflectionDepth;
    int quick;
};

Rendered renderOn(const World* world, Settings settings, int threads)
{
    return renderWorld(world, settings.width, settings.height, settings.reflectionDepth, settings.quick,
                       RenderOptions{threads});
}

// Every thread count gives what one thread gives.
void expectSameOnEveryThreadCount(const World* world, Settings settings, const Rendered& oneThread)
{
    for (int threads : {2, 3, 8, 15, 40}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Rendered rendered = renderOn(world, settings, threads);
        EXPECT_EQ(rendered.fatal, oneThread.fatal);
        EXPECT_EQ(rendered.err, oneThread.err);
        EXPECT_TRUE(rendered.pixels == oneThread.pixels) << "the images differ";
    }
}

// The scenes are read into the scene globals; each test leaves them empty.
class TraceThreads : public testing::Test {
protected:
    void TearDown() override { Scene_reset(); }
};

}  // namespace

TEST_F(TraceThreads, SeededScenesMatchTheSingleThreadRender)
{
    const Settings renders[] = {
        {48, 36, 0, 0}, {48, 36, 3, 0}, {40, 30, 1, 1}, {33, 25, 6, 0}, {1, 1, 2, 0}, {7, 200, 2, 0},
    };
    for (unsigned seed = 1; seed <= 6; seed++) {
        const Settings settings = renders[seed - 1];
        SCOPED_TRACE("seed " + std::to_string(seed));
        const WorldHandle world =
            worldFromScene(seededScene(seed), Parameters_create(1.5f, 4, 3, settings.width, settings.height));
        const Rendered oneThread = renderOn(world.get(), settings, 1);
        ASSERT_EQ(oneThread.fatal, "");
        EXPECT_EQ(oneThread.err, renderProgress(settings.height, settings.height));
        expectSameOnEveryThreadCount(world.get(), settings, oneThread);
    }
}

TEST_F(TraceThreads, LightAtAnOffsetHitPointFailsInTheMiddleRowAsWithOneThread)
{
    // Row 32 fails at column 0. With 32 of the camera's 64 columns rendered
    // that row alone fails; with all 64, every later row fails at column 32.
    const WorldHandle world = worldFromScene(lightsAtOffsetHitsScene(), Parameters_create(0, 2, 2, 64, 64));
    for (int32_t width : {32, 64}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const Settings settings{width, 64, 2, 0};
        const Rendered oneThread = renderOn(world.get(), settings, 1);
        EXPECT_EQ(oneThread.fatal, "0");
        EXPECT_EQ(oneThread.err, renderProgress(32, settings.height));
        expectSameOnEveryThreadCount(world.get(), settings, oneThread);
    }
}

TEST_F(TraceThreads, ZeroViewFailsAtTheFirstPixelAsWithOneThread)
{
    // -z 0 -w 0 -h 0: every primary ray has zero length.
    const Settings settings{30, 20, 1, 0};
    const WorldHandle world = worldFromScene(seededScene(7), Parameters_create(0, 0, 0, 30, 20));
    const Rendered oneThread = renderOn(world.get(), settings, 1);
    EXPECT_EQ(oneThread.fatal, "0");
    EXPECT_EQ(oneThread.err, "");
    expectSameOnEveryThreadCount(world.get(), settings, oneThread);
}

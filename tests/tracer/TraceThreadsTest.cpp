// trace on several threads against the plain loop: the same image bytes, the
// same progress lines and the same fatal error, on seeded scenes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "geometry/Error.h"
#include "geometry/LightList.h"
#include "geometry/Object.h"
#include "geometry/ObjectList.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "render/World.h"
#include "support/Redirect.h"
#include "tracer/Tracer.h"

namespace {

struct Render {
    int32_t width;
    int32_t height;
    int32_t reflectionDepth;
    int quick;
};

struct Outcome {
    std::string pixels;  // empty after a fatal error
    std::string err;     // standard error while rendering
    std::string error;   // the fatal error's message, empty for none
};

Outcome traceOn(const World* world, Render render, int threads)
{
    Outcome outcome;
    outcome.err = capturedStderr([&] {
        try {
            const Bitmap bitmap = trace(world, render.width, render.height, render.reflectionDepth,
                                        render.quick, RenderOptions{threads});
            outcome.pixels.assign(reinterpret_cast<const char*>(bitmap.data),
                                  static_cast<size_t>(bitmap.width) * bitmap.height * 3);
            Bitmap_delete(bitmap);
        } catch (const FatalError& error) {
            outcome.error = error.what();
        }
    });
    return outcome;
}

std::string progressLines(int32_t rows, int32_t height)
{
    std::string lines;
    for (int32_t y = 0; y < rows; y++)
        lines += std::to_string(static_cast<int>(static_cast<double>(y) / height * 100.0)) + "%\r";
    return lines;
}

// Every thread count gives what one thread gives.
void expectSameOnEveryThreadCount(const World* world, Render render, const Outcome& oneThread)
{
    for (int threads : {2, 3, 8, 15, 40}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Outcome outcome = traceOn(world, render, threads);
        EXPECT_EQ(outcome.error, oneThread.error);
        EXPECT_EQ(outcome.err, oneThread.err);
        EXPECT_TRUE(outcome.pixels == oneThread.pixels) << "the images differ";
    }
}

class SceneBuilder {
public:
    void add(Object* object) { objects_ = ObjectList_insert(object, objects_); }
    void addLight(Vector position) { lights_ = LightList_insert(position, lights_); }

    void addPlane(Vector normal, Vector point, Color color, float reflection, float diffuse)
    {
        add(Object_createPlane(
            Plane_create(normal, point, Pigment_createColor(color), reflection, diffuse)));
    }

    WorldHandle build(Camera camera, Color background) const
    {
        return WorldHandle(World_create(objects_, lights_, camera, background));
    }

private:
    ObjectList objects_ = ObjectList_createEmpty();
    LightList lights_ = LightList_createEmpty();
};

// Spheres (some of them mirrors) and triangles over a floor, lit by one to
// three lights, seen by a camera placed at random.
WorldHandle randomScene(unsigned seed, Render render)
{
    std::mt19937 random(seed);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto color = [&] {
        return Color{static_cast<unsigned char>(random() % 256),
                     static_cast<unsigned char>(random() % 256),
                     static_cast<unsigned char>(random() % 256)};
    };
    const auto point = [&] { return Vector{uniform(-6, 6), uniform(0, 4), uniform(-6, 6)}; };

    SceneBuilder scene;
    scene.addPlane({0, 1, 0}, {0, -1, 0}, color(), uniform(0, 0.5f), uniform(0.3f, 1));
    for (int i = 0; i < 30; i++) {
        const float reflection = random() % 4 == 0 ? uniform(0.5f, 1) : 0.0f;
        scene.add(Object_createSphere(Sphere_create(point(), uniform(0.2f, 1.5f), {0, 1, 0},
                                                    {1, 0, 0}, Pigment_createColor(color()),
                                                    reflection, uniform(0.2f, 1))));
    }
    for (int i = 0; i < 10; i++) {
        const Vector a = point();
        scene.add(Object_createTriangle(Triangle_createFromPoints(
            a, Vector_add(a, {uniform(0.5f, 3), 0, uniform(-1, 1)}),
            Vector_add(a, {uniform(-1, 1), uniform(0.5f, 3), 0}), Pigment_createColor(color()),
            uniform(0, 0.5f), uniform(0.2f, 1))));
    }
    const int lights = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < lights; i++)
        scene.addLight({uniform(-10, 10), uniform(5, 15), uniform(-10, 10)});

    const Camera camera = Camera_create({uniform(-3, 3), uniform(1, 4), -14}, {0, 1, 0}, {0, 1, 0},
                                        uniform(1, 2), 4, 3, render.width, render.height);
    return scene.build(camera, color());
}

// Zoom 0: the view plane passes through the eye at the origin, and every ray
// lies in it. The ray of column 0, row 32 goes exactly along -x, those of
// column 32 below row 32 exactly along -y, and pixel (32, 32) has none.
Camera flatCamera(int32_t width, int32_t height)
{
    return Camera_create({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 2, 2, width, height);
}

// A light exactly where the shading offsets the hit at distance 10 along axis
// direction: P + 0.001 N, with N facing back along the ray.
Vector lightAtOffsetHit(Vector direction)
{
    const Vector P = Vector_multiply(10.0f, direction);
    return Vector_add(P, Vector_multiply(0.001f, Vector_multiply(-1.0f, direction)));
}

}  // namespace

TEST(TraceThreads, SeededScenesMatchTheSingleThreadRender)
{
    const Render renders[] = {
        {48, 36, 0, 0}, {48, 36, 3, 0}, {40, 30, 1, 1}, {33, 25, 6, 0}, {1, 1, 2, 0}, {7, 200, 2, 0},
    };
    for (unsigned seed = 1; seed <= 6; seed++) {
        const Render render = renders[seed - 1];
        SCOPED_TRACE("seed " + std::to_string(seed));
        const WorldHandle world = randomScene(seed, render);
        const Outcome oneThread = traceOn(world.get(), render, 1);
        ASSERT_EQ(oneThread.error, "");
        EXPECT_EQ(oneThread.err, progressLines(render.height, render.height));
        expectSameOnEveryThreadCount(world.get(), render, oneThread);
    }
}

TEST(TraceThreads, LightAtAnOffsetHitPointFailsInTheMiddleRowAsWithOneThread)
{
    // A wall at x = -10 and a floor at y = -10, with a light at the offset hit
    // of each axis ray: row 32 fails at column 0. With 32 columns that row
    // alone fails; with all 64, pixel (32, 32) has a zero ray too and every
    // later row fails at column 32.
    for (int32_t width : {32, 64}) {
        SCOPED_TRACE("width " + std::to_string(width));
        SceneBuilder scene;
        scene.addPlane({1, 0, 0}, {-10, 0, 0}, {200, 100, 50}, 0.5f, 1);
        scene.addPlane({0, 1, 0}, {0, -10, 0}, {50, 100, 200}, 0.5f, 1);
        scene.addLight({3, 4, 1});
        scene.addLight(lightAtOffsetHit({-1, 0, 0}));
        scene.addLight(lightAtOffsetHit({0, -1, 0}));
        const Render render{width, 64, 2, 0};
        const WorldHandle world = scene.build(flatCamera(64, 64), {0, 0, 0});

        const Outcome oneThread = traceOn(world.get(), render, 1);
        EXPECT_EQ(oneThread.error, "0");
        EXPECT_EQ(oneThread.err, progressLines(32, render.height));
        expectSameOnEveryThreadCount(world.get(), render, oneThread);
    }
}

TEST(TraceThreads, ZeroViewFailsAtTheFirstPixelAsWithOneThread)
{
    // -z 0 -w 0 -h 0: every primary ray has zero length.
    SceneBuilder scene;
    scene.addPlane({0, 1, 0}, {0, -1, 0}, {200, 100, 50}, 0, 1);
    scene.addLight({0, 10, 0});
    const WorldHandle world =
        scene.build(Camera_create({0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 0, 0, 0, 30, 20), {1, 2, 3});
    const Render render{30, 20, 1, 0};

    const Outcome oneThread = traceOn(world.get(), render, 1);
    EXPECT_EQ(oneThread.error, "0");
    EXPECT_EQ(oneThread.err, "");
    expectSameOnEveryThreadCount(world.get(), render, oneThread);
}

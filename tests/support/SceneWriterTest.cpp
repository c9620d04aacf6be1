// The scene builder's texts read back as they were meant: every float as the
// same float, every item as the object it names. Generated scenes rest on it.
#include "support/SceneWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "scene/Baseparse.h"
#include "support/Floats.h"
#include "support/Process.h"
#include "support/Redirect.h"
#include "support/Render.h"

namespace {

// Nothing here renders, so view only supplies the settings worldFromScene asks for.
const Parameters view = Parameters_create(1, 1, 1, 1, 1);

// Resets the scene globals on both sides of each test, so that no items leak in from an earlier
// test or out to a later one.
class SceneWriterReading : public testing::Test {
protected:
    void SetUp() override { Scene_reset(); }
    void TearDown() override { Scene_reset(); }
};

bool sameBits(float a, float b)
{
    // Compares bytes because == would take 0.0f and -0.0f for the same number, and a lost sign
    // would go unnoticed.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST_F(SceneWriterReading, NumbersReadBackAsTheSameFloats)
{
    // Finite floats of every magnitude, drawn by their bits, after the edge cases.
    const std::vector<float> values = finiteFloatsByBits(
        {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1.0f / 3, 1e-5f, -2.5e-7f, 1e9f, 3e10f, FLT_MAX, -FLT_MAX, FLT_MIN,
         FLT_TRUE_MIN, 9.999999e-5f, 1e-4f, 99999.99f, 16777217.0f},
        3000, 2024);
    SceneWriter scene;
    scene.camera({0, 0, 0}, {0, 0, 1});
    // Takes the values in threes and leaves out an incomplete last group: with 8 values, i runs
    // over 0 and 3 and gives 2 lights, which matches the integer division 8 / 3 in count.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3)
        scene.light({values[i], values[i + 1], values[i + 2]});

    WorldHandle world;
    // A syntax error is only reported on standard error and still yields a World, so the empty
    // capture is what shows that the whole text was accepted.
    EXPECT_EQ(capturedStderr([&] { world = worldFromScene(scene.text(), view); }), "");
    const int32_t count = static_cast<int32_t>(values.size() / 3);
    // Must end the test on a mismatch, since the loop below indexes the array by count.
    ASSERT_EQ(world->lights.count, count);
    // The array holds the light named last first.
    for (int32_t j = 0; j < count; j++) {
        // With a count of 3, j = 0 reads items[2], the light written first.
        const Vector light = world->lights.items[count - 1 - j];
        const float* expected = &values[3 * static_cast<std::size_t>(j)];
        EXPECT_TRUE(sameBits(light.x, expected[0]) && sameBits(light.y, expected[1]) &&
                    sameBits(light.z, expected[2]))
            << "light " << j << ": " << expected[0] << " " << expected[1] << " " << expected[2];
    }
}

TEST_F(SceneWriterReading, EveryItemBuildsWhatItNames)
{
    // Has to outlive the parse, which reads the map from this directory.
    TempDir dir;
    writeFile(dir.file("map.ppm"), "P3 1 1 255 7 8 9\n");
    const std::string text = SceneWriter()
                                 .camera({1, 2, 3}, {4, 5, 6}, {0, 0, 1})
                                 .background({1, 0.5f, 0})
                                 .light({7, 8, 9})
                                 .sphere({0, 0, 5}, 2, {scenePigment({0, 1, 0}), sceneFinish(0.25f, 0.75f)})
                                 .plane({0, 1, 0}, 3, {sceneFinish(0.5f, 0)})
                                 .planePoint({0, 0, 4}, {0, 0, 2})
                                 .triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {sceneImageMap(dir.file("map.ppm"))})
                                 .text();
    WorldHandle world;
    // The one line is the image reader's progress for the map's single pixel; a syntax error would
    // add to it.
    EXPECT_EQ(capturedStderr([&] { world = worldFromScene(text, view); }), "x: 0 y: 0\n");

    EXPECT_EQ(world->camera.location, (Vector{1, 2, 3}));
    EXPECT_EQ(world->camera.lookAt, (Vector{4, 5, 6}));
    EXPECT_EQ(world->camera.sky, (Vector{0, 0, 1}));
    // The 0.5 becomes 127, not 128: 0.5 * 255 is 127.5 and the fraction is dropped.
    EXPECT_EQ(world->background, (Color{255, 127, 0}));
    ASSERT_EQ(world->lights.count, 1);
    EXPECT_EQ(world->lights.items[0], (Vector{7, 8, 9}));
    ASSERT_EQ(world->objects.count, 4);

    // Element 0 is the object named last.
    ASSERT_EQ(world->objects.items[0]->type, OBJECT_TRIANGLE);
    // The type is asserted before each of these casts, because primitive does not say by itself
    // what it points to.
    const auto* triangle = static_cast<const Triangle*>(world->objects.items[0]->primitive);
    // The first corner is the origin, so the edge equals the second corner.
    EXPECT_EQ(triangle->edge1, (Vector{1, 0, 0}));
    // Asserted before the bitmap is used in the next check.
    ASSERT_EQ(triangle->pigment.type, PIGMENT_BITMAP);
    EXPECT_EQ(Bitmap_colorAt(triangle->pigment.bitmap, 0, 0), (Color{7, 8, 9}));

    ASSERT_EQ(world->objects.items[1]->type, OBJECT_PLANE);
    const auto* planePoint = static_cast<const Plane*>(world->objects.items[1]->primitive);
    EXPECT_EQ(planePoint->point, (Vector{0, 0, 4}));
    // Written as (0, 0, 2) and expected at unit length, so reading the scene normalizes it.
    EXPECT_EQ(planePoint->normal, (Vector{0, 0, 1}));

    ASSERT_EQ(world->objects.items[2]->type, OBJECT_PLANE);
    const auto* plane = static_cast<const Plane*>(world->objects.items[2]->primitive);
    // The single number 3 in the plane item comes back as the point's z.
    EXPECT_EQ(plane->point, (Vector{0, 0, 3}));
    EXPECT_EQ(plane->normal, (Vector{0, 1, 0}));
    EXPECT_EQ(plane->diffuse, 0.5f);
    EXPECT_EQ(plane->reflection, 0.0f);

    ASSERT_EQ(world->objects.items[3]->type, OBJECT_SPHERE);
    const auto* sphere = static_cast<const Sphere*>(world->objects.items[3]->primitive);
    EXPECT_EQ(sphere->center, (Vector{0, 0, 5}));
    EXPECT_EQ(sphere->radius, 2.0f);
    EXPECT_EQ(sphere->pigment.color, (Color{0, 255, 0}));
    // 0.25 and 0.75 are exact in binary, so plain equality is enough here.
    EXPECT_EQ(sphere->diffuse, 0.25f);
    EXPECT_EQ(sphere->reflection, 0.75f);
}

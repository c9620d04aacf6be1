// Whole renders through the accelerated World against the straightforward
// one: the same image bytes, the same standard error, the same fatal error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "geometry/Arena.h"
#include "render/WorldComparison.h"
#include "tracer/Tracer.h"

namespace {

TEST(WorldAcceleration, RandomScenesRenderTheSameBytes)
{
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        RandomScene random(seed);
        const Scene scene = randomScene(random, 10.0, 40);
        expectSameRender(scene, random.integer(0, 6), 0);
        expectSameRender(scene, 3, 1);
    }
}

// A ray's colour is the one it has alone, whatever rays it is traced with:
// each pixel of a row in groups of every size from 1 to 8, from every start,
// against World_colorAtHitPoint of its ray alone. Rays that miss, chains that
// end at different depths and rays the hierarchy does not take share the
// groups.
TEST(WorldAcceleration, RaysTracedTogetherGetTheColoursTheyGetAlone)
{
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        RandomScene random(seed + 100);
        const Scene scene = randomScene(random, 10.0, 40);
        for (const InstructionSet set : RandomScene_instructionSets()) {
            WorldHandle world(worldOf(scene, true, nullptr, set));
            const int32_t depth = random.integer(0, 6);
            for (int32_t y = 0; y < scene.camera.pixelHeight; y += 5) {
                std::vector<Ray> rays;
                std::vector<Color> alone;
                for (int32_t x = 0; x < scene.camera.pixelWidth; ++x) {
                    rays.push_back(Tracer_primaryRay(world.get(), x, y));
                    alone.push_back(World_colorAtHitPoint(world.get(), rays.back(), depth, 0));
                }
                // One ray from far outside, which the hierarchy does not take.
                rays[3].origin = {1e30f, 0, 0};
                alone[3] = World_colorAtHitPoint(world.get(), rays[3], depth, 0);
                for (int size = 1; size <= World_raysTogether; ++size)
                    for (int start = 0; start < size; ++start)
                        for (std::size_t first = static_cast<std::size_t>(start); first < rays.size();
                             first += static_cast<std::size_t>(size)) {
                            const int count = static_cast<int>(std::min<std::size_t>(size, rays.size() - first));
                            Color together[World_raysTogether];
                            World_colorsAtHitPoints(world.get(), &rays[first], count, depth, 0, together);
                            for (int k = 0; k < count; ++k)
                                ASSERT_TRUE(together[k] == alone[first + static_cast<std::size_t>(k)])
                                    << InstructionSet_name(set) << ": seed " << seed << ", row " << y << ", pixel "
                                    << first + static_cast<std::size_t>(k) << " in a group of " << size;
                        }
            }
        }
    }
}

// Only spheres and well-shaped triangles, lights far outside: the settled
// rest of a reflection chain is left untraced, and still nothing changes.
TEST(WorldAcceleration, ScenesWhereReflectionsAreSkippedRenderTheSameBytes)
{
    int skipping = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        RandomScene random(seed);
        for (int i = 0; i < 30; ++i) {
            const Vector center = random.point(5.0);
            if (random.chance(0.5))
                random.addSphere(center, static_cast<float>(random.uniform(0.5, 2.0)));
            else
                random.addTriangle(center, Vector_add(center, Vector{2, 0, 0}), Vector_add(center, Vector{0, 2, 1}));
        }
        Scene scene;
        scene.objects = listOf(random.objects);
        scene.lights = LightList_insert({-60, 80, -70}, LightList_insert({50, 60, -40}, scene.lights));
        scene.camera = Camera_create({0, 2, -20}, {0, 0, 0}, {0, 1, 0}, 1.0f, 1.0f, 0.75f, 32, 24);
        WorldHandle world(worldOf(scene, true));
        skipping += world->reflectionSkip.always;
        expectSameRender(scene, 5, 0);
    }
    EXPECT_EQ(skipping, 12);
}

// Two matte spheres, the second where the first one's reflections reach it.
Scene matteScene()
{
    RandomScene random(5);
    random.addSphere({0, 0, 5}, 1.0f);
    random.addSphere({-2.5f, 0, 3}, 1.2f);
    Scene scene;
    scene.objects = listOf(random.objects);
    scene.lights = LightList_insert({0, 50, -50}, scene.lights);
    scene.camera = Camera_create({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f, 8, 8);
    return scene;
}

// matteScene with a plane below the spheres.
Scene matteSceneOver(Vector floorNormal)
{
    Scene scene = matteScene();
    RandomScene random(6);
    random.addPlane(floorNormal, {0, -3, 0});
    scene.objects = ObjectList_insert(random.objects[0], scene.objects);
    return scene;
}

// The decision itself is ReflectionSkip's; the World takes it once, for the
// accelerated search only.
TEST(WorldAcceleration, TheSkipIsDecidedForTheAcceleratedSearchOnly)
{
    const Scene scene = matteScene();
    WorldHandle bounded(worldOf(scene, true));
    EXPECT_TRUE(bounded->reflectionSkip.always);
    WorldHandle overAFloor(worldOf(matteSceneOver({0, 1, 0}), true));
    EXPECT_TRUE(overAFloor->reflectionSkip.always);
    WorldHandle overATiltedPlane(worldOf(matteSceneOver({0, 1, 0.2f}), true));
    EXPECT_FALSE(overATiltedPlane->reflectionSkip.always);
    EXPECT_FALSE(overATiltedPlane->reflectionSkip.farField);

    WorldHandle reference(worldOf(scene, false));
    EXPECT_FALSE(reference->reflectionSkip.always);
    EXPECT_FALSE(reference->reflectionSkip.farField);
}

// Found by fuzzing: a unit sphere inside one of radius 1e13, and no light.
// Rays coming back from the far wall meet the small sphere with normals far
// from unit length, and a mirrored direction of length 0 ends the run; the
// skip must not hide that.
TEST(WorldAcceleration, RaysFromFarAwayKeepTheSkipOff)
{
    RandomScene random(7);
    random.addSphere({1, 0, 0}, 9705459070891.0f);
    random.addSphere({1, 0, 0}, 1.0f);
    Scene scene;
    scene.objects = listOf(random.objects);
    scene.camera = Camera_create({0, 0, -1}, {0, 0, 0}, {1, 1, 0}, 1.0f, 1.0f, 1.0f, 4, 3);
    WorldHandle world(worldOf(scene, true));
    EXPECT_FALSE(world->reflectionSkip.always);
    EXPECT_FALSE(world->reflectionSkip.farField);
    EXPECT_EQ(expectSameRender(scene, 5, 0).fatal, "0");
}

TEST(WorldAcceleration, TheSkipLeavesSettledChainsUntraced)
{
    const CountedRenders renders = renderCounted(matteScene(), 5);
    EXPECT_TRUE(renders.fast == renders.reference);
    EXPECT_GT(renders.fastRays, 0u);
    EXPECT_LT(renders.fastRays, renders.allRays);
}

// With a tilted plane in the scene the rest of a settled chain is still
// traced, but its levels are left unlit: fewer rays than the straightforward
// render casts, the same bytes.
TEST(WorldAcceleration, SettledLevelsThatAreStillTracedCastNoShadowRays)
{
    const Scene scene = matteSceneOver({0, 1, 0.2f});
    WorldHandle accelerated(worldOf(scene, true));
    ASSERT_FALSE(accelerated->reflectionSkip.always);
    ASSERT_FALSE(accelerated->reflectionSkip.farField);
    const CountedRenders renders = renderCounted(scene, 5);
    EXPECT_TRUE(renders.fast == renders.reference);
    EXPECT_GT(renders.fastRays, 0u);
    EXPECT_LT(renders.fastRays, renders.allRays);
}

struct Offset {
    Vector S;   // P + 0.001 N of the nearest hit
    Ray mirror; // the reflection ray from there
};

Offset offsetOfNearestHit(const World* world, Ray ray)
{
    HitData h{};
    EXPECT_GE(RandomScene_linearNearest(world->objects, ray, &h), 0);
    const Vector P = Vector_add(Vector_multiply(h.distance, ray.direction), ray.origin);
    const Vector S = Vector_add(P, Vector_multiply(0.001f, h.normal));
    const float k = Vector_dotProduct(h.normal, ray.direction);
    const Vector r = Vector_subtract(ray.direction, Vector_multiply(2.0f * k, h.normal));
    return {S, {S, Vector_normalize(r)}};
}

// A light exactly at an offset hit point of a pixel of row 4: directly seen,
// or seen in the matte first sphere's reflection, whose chain is settled from
// the first hit on. Both paths end with the same message after the same rows.
TEST(WorldAcceleration, ALightAtAnOffsetHitPointEndsBothRendersAlike)
{
    for (int bounce = 0; bounce < 2; ++bounce) {
        Scene scene = matteScene();
        WorldHandle probe(worldOf(scene, false));
        bool placed = false;
        for (int32_t x = 0; x < 8 && !placed; ++x) {
            HitData h{};
            const Ray primary = Tracer_primaryRay(probe.get(), x, 4);
            if (RandomScene_linearNearest(probe->objects, primary, &h) < 0)
                continue;
            Offset offset = offsetOfNearestHit(probe.get(), primary);
            if (bounce == 1) {
                if (RandomScene_linearNearest(probe->objects, offset.mirror, &h) < 0)
                    continue;
                offset = offsetOfNearestHit(probe.get(), offset.mirror);
            }
            scene.lights = LightList_insert(offset.S, scene.lights);
            placed = true;
        }
        ASSERT_TRUE(placed);
        const Rendered render = expectSameRender(scene, bounce, 0);
        EXPECT_EQ(render.fatal, "0");
        EXPECT_EQ(render.err, "0%\r12%\r25%\r37%\r");
    }
}

// The render loop's own fatal: with no zoom, the ray of the middle pixel has
// no direction.
TEST(WorldAcceleration, AZeroPrimaryDirectionEndsBothRendersAlike)
{
    Scene scene = matteScene();
    scene.camera = Camera_create({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.0f, 4.0f, 4.0f, 8, 8);
    const Rendered render = expectSameRender(scene, 2, 0);
    EXPECT_EQ(render.fatal, "0");
    EXPECT_EQ(render.err, "0%\r12%\r25%\r37%\r");
}

// Neighbouring pixels are traced together, but a row still fails at its first
// failing pixel: pixel 1 of row 4 sees a light at its own offset hit point
// ("0" when its shadow ray is made), and pixels 5 to 7, on a triangle with an
// image of no columns, fail sooner in the level (the texel's
// "Bitmap coordinates out of range").
TEST(WorldAcceleration, ARowOfPixelsTracedTogetherFailsAtItsFirstFailingPixel)
{
    RandomScene random(7);
    random.objects.push_back(Object_createTriangle(Triangle_createFromPoints(
        {-20, -20, 5}, {-0.2f, -20, 5}, {-0.2f, 20, 5}, Pigment_createColor({200, 100, 50}), 0.0f, 1.0f)));
    random.objects.push_back(Object_createTriangle(Triangle_createFromPoints(
        {0.2f, -0.1f, 5}, {20, -0.1f, 5}, {0.2f, 0.1f, 5}, Pigment_createBitmap(Bitmap_create(0, 2)), 0.0f, 1.0f)));
    Scene scene;
    scene.objects = listOf(random.objects);
    scene.camera = Camera_create({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1.0f, 1.0f, 1.0f, 8, 8);
    WorldHandle probe(worldOf(scene, false));
    scene.lights = LightList_insert(offsetOfNearestHit(probe.get(), Tracer_primaryRay(probe.get(), 1, 4)).S,
                                    scene.lights);
    for (const int32_t depth : {0, 1}) {
        const Rendered render = expectSameRender(scene, depth, 0);
        EXPECT_EQ(render.fatal, "0");
        EXPECT_EQ(render.err, "0%\r12%\r25%\r37%\r");
    }
}

// The run's World releases the parse-time lists once it has read them, before
// the hierarchy takes its memory; what it renders does not change.
TEST(WorldAcceleration, AWorldThatReleasesTheListsRendersAsOneThatKeepsThem)
{
    RandomScene random(77);
    const Scene scene = randomScene(random, 10.0, 40);
    WorldHandle kept(worldOf(scene, true));
    const Rendered expected = renderWorld(kept.get(), 32, 24, 3, 0);
    ASSERT_GT(global_listArena.reservedBytes(), 0u);
    WorldOptions options;
    options.releasedLists = &global_listArena;
    WorldHandle released(
        World_createWithOptions(scene.objects, scene.lights, scene.camera, scene.background, options));
    EXPECT_EQ(global_listArena.reservedBytes(), 0u);
    EXPECT_TRUE(renderWorld(released.get(), 32, 24, 3, 0) == expected);
}

}  // namespace

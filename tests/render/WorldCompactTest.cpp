// The World made from a compact scene against the World of the scene's own
// records: the same searches' records byte for byte, every object's hit from
// the table bit for bit its record's own hitData, the same finish, and whole
// renders of the same bytes and fatal errors.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "geometry/CompactScene.h"
#include "render/World.h"
#include "render/WorldComparison.h"

namespace {

// The compact scene of objects, objects[i] becoming the World's element i
// (the scene names them from the last to the first), the objects added one
// by one or in segments put after the scene, cut at random places.
CompactScene compactOf(const std::vector<Object*>& objects, RandomScene& random)
{
    CompactScene scene;
    CompactSegment segment;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (random.chance(0.3)) {
            CompactScene_append(scene, std::move(segment));
            segment = CompactSegment{};
            CompactScene_add(scene, *it);
            continue;
        }
        EXPECT_TRUE(CompactSegment_add(segment, *it, scene.entries));
        if (random.chance(0.1)) {
            CompactScene_append(scene, std::move(segment));
            segment = CompactSegment{};
        }
    }
    CompactScene_append(scene, std::move(segment));
    return scene;
}

const Camera lookingAlongZ = Camera_create({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 1, 1, 1, 8, 8);

World* compactWorldOf(const Scene& scene, const std::vector<Object*>& objects, RandomScene& random,
                      WorldOptions options = {})
{
    CompactScene compact = compactOf(objects, random);
    World* world = World_createFromScene(compact, scene.lights, scene.camera, scene.background, options);
    EXPECT_TRUE(compact.segments.empty()) << "the World releases the scene";
    return world;
}

// A random scene of every primitive and pigment, image maps, varied finishes
// and objects without finite bounds included.
Scene variedScene(RandomScene& random, double extent, int objectCount)
{
    random.variedFinishes = true;
    if (random.chance(0.3))
        RandomScene_addUnboundedThenBounded(random);
    return randomScene(random, extent, objectCount);
}

TEST(CompactWorld, TheSearchesRecordsAreThoseOfTheRecords)
{
    RandomScene random(41);
    Scene scene = variedScene(random, 20.0, 20000);
    scene.camera = lookingAlongZ;
    WorldOptions options;
    const WorldHandle reference(World_createWithOptions(scene.objects, scene.lights, scene.camera, scene.background,
                                                        options));
    ASSERT_GT(reference->bvh.unbounded.count, 0);
    const std::string expected = searchBytes(*reference);
    for (const int threads : {1, 3, 15}) {
        options.threadCount = threads;
        const WorldHandle world(compactWorldOf(scene, random.objects, random, options));
        EXPECT_EQ(world->objects.items, nullptr);
        EXPECT_EQ(world->objects.count, reference->objects.count);
        EXPECT_TRUE(searchBytes(*world) == expected) << threads << " threads";
    }
}

TEST(CompactWorld, EveryObjectsHitAndFinishAreItsRecordsOwn)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        RandomScene random(seed);
        Scene scene = variedScene(random, 10.0, 80);
        scene.camera = lookingAlongZ;
        const WorldHandle world(compactWorldOf(scene, random.objects, random));
        const std::vector<Object*>& objects = random.objects;
        ASSERT_EQ(world->table.count, static_cast<int32_t>(objects.size()));
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const auto index = static_cast<int32_t>(i);
            EXPECT_EQ(std::bit_cast<uint32_t>(ObjectTable_reflection(world->table, index)),
                      std::bit_cast<uint32_t>(objects[i]->reflection(objects[i])));
            EXPECT_EQ(std::bit_cast<uint32_t>(ObjectTable_diffuse(world->table, index)),
                      std::bit_cast<uint32_t>(objects[i]->diffuse(objects[i])));
        }
        // Rays from anywhere, from near each surface, and rays the hierarchy
        // does not take (far origins, directions not of unit length).
        for (int r = 0; r < 40 * RandomScene_workScale; ++r) {
            const std::size_t near = static_cast<std::size_t>(random.integer(0, static_cast<int>(objects.size()) - 1));
            Ray ray{random.chance(0.5) ? random.pointNear(near, 10.0) : random.point(30.0), random.direction()};
            if (random.chance(0.1))
                ray.direction = Vector_multiply(3.0f, ray.direction);
            if (random.chance(0.05))
                ray.origin = Vector_multiply(1e16f, ray.origin);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const HitData expected = objects[i]->hitData(objects[i], ray);
                const HitData actual = ObjectTable_hitData(world->table, world->bvh, static_cast<int32_t>(i), ray);
                ASSERT_TRUE(RandomScene_sameHit(actual, expected)) << "seed " << seed << ", object " << i;
            }
        }
    }
}

TEST(CompactWorld, RendersTheBytesOfTheRecordsWorld)
{
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        RandomScene random(seed + 500);
        const Scene scene = variedScene(random, 10.0, 40);
        const int32_t depth = random.integer(0, 6);
        for (const InstructionSet set : RandomScene_instructionSets()) {
            WorldOptions options;
            options.instructionSet = set;
            options.threadCount = 1 + static_cast<int>(seed % 4);
            const WorldHandle reference(World_createWithOptions(scene.objects, scene.lights, scene.camera,
                                                                scene.background, options));
            const WorldHandle world(compactWorldOf(scene, random.objects, random, options));
            for (const int quick : {0, 1}) {
                const Rendered expected = renderWorld(reference.get(), 32, 24, depth, quick);
                EXPECT_TRUE(renderWorld(world.get(), 32, 24, depth, quick) == expected)
                    << "seed " << seed << ", " << InstructionSet_name(set) << ", quick " << quick;
            }
        }
    }
}

// Spheres and planes alone: the World reads the scene's own records through
// its array, with no table, and renders what the records' World renders.
TEST(CompactWorld, ASceneOfSpheresAndPlanesIsReadThroughItsRecords)
{
    RandomScene random(12);
    for (int i = 0; i < 30; ++i)
        random.addSphere(random.point(8.0), 0.5f);
    random.addPlane({0, 1, 0}, {0, -9, 0});
    random.addPlane({0.3f, 0, -1}, {0, 0, 12});
    Scene scene;
    scene.objects = listOf(random.objects);
    scene.lights = LightList_insert({2, 7, -9}, scene.lights);
    scene.camera = Camera_create({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 1.0f, 1.0f, 1.0f, 32, 24);
    const WorldHandle reference(World_createWithOptions(scene.objects, scene.lights, scene.camera, scene.background,
                                                        WorldOptions{}));
    const WorldHandle world(compactWorldOf(scene, random.objects, random));
    ASSERT_EQ(world->table.count, 0);
    ASSERT_NE(world->objects.items, nullptr);
    for (std::size_t i = 0; i < random.objects.size(); ++i)
        EXPECT_EQ(world->objects.items[i], random.objects[i]) << "object " << i;
    EXPECT_TRUE(renderWorld(world.get(), 32, 24, 5, 0) == renderWorld(reference.get(), 32, 24, 5, 0));
}

// Looking straight down at a plane with a light 0.001 above the point the
// middle pixel's ray hits: the render stops there, as the records' does.
TEST(CompactWorld, AFatalRenderStopsWhereTheRecordsWorldStops)
{
    RandomScene random(9);
    random.addPlane({0, 1, 0}, {0, 0, 0});
    for (int i = 0; i < 50; ++i)
        random.addTriangle({30.0f + static_cast<float>(i), 0, 0}, {31.0f + static_cast<float>(i), 0, 0},
                           {30.0f + static_cast<float>(i), 1, 1});
    Scene scene;
    scene.objects = listOf(random.objects);
    scene.lights = LightList_insert({0, 0.001f, 0}, scene.lights);
    scene.camera = Camera_create({0, 5, 0}, {0, 0, 0}, {0, 0, 1}, 1.0f, 1.0f, 1.0f, 2, 2);
    const WorldHandle reference(World_createWithOptions(scene.objects, scene.lights, scene.camera, scene.background,
                                                        WorldOptions{}));
    const WorldHandle world(compactWorldOf(scene, random.objects, random));
    const Rendered expected = renderWorld(reference.get(), 2, 2, 2, 0);
    ASSERT_EQ(expected.fatal, "0");
    EXPECT_TRUE(renderWorld(world.get(), 2, 2, 2, 0) == expected);
}

}  // namespace

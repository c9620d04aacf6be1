// Whole renders of one scene through the accelerated World and the
// straightforward one, compared: image bytes, standard error, fatal error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/LightList.h"
#include "geometry/ObjectList.h"
#include "render/RandomScene.h"
#include "render/World.h"
#include "support/Render.h"

struct Scene {
    ObjectList objects = ObjectList_createEmpty();
    LightList lights = LightList_createEmpty();
    Camera camera{};
    Color background{20, 40, 60};
};

// Element i of the World's array is objects[i].
inline ObjectList listOf(const std::vector<Object*>& objects)
{
    ObjectList list = ObjectList_createEmpty();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        list = ObjectList_insert(*it, list);
    return list;
}

// random's objects filled in with a few lights and a small picture.
inline Scene randomScene(RandomScene& random, double extent, int objectCount)
{
    random.fill(objectCount, extent);
    Scene scene;
    scene.objects = listOf(random.objects);
    const int lightCount = random.integer(0, 3);
    for (int i = 0; i < lightCount; ++i)
        scene.lights = LightList_insert(random.point(2.0 * extent), scene.lights);
    const Vector eye = random.point(2.0 * extent);
    scene.camera = Camera_create(eye, random.point(0.5 * extent), {0, 1, 0}, 1.0f, 1.0f, 0.75f, 32, 24);
    return scene;
}

// The searches' records of a World as bytes: the skip decision, the wide
// trees with their packets, the unbounded records.
inline std::string searchBytes(const World& world)
{
    std::string bytes;
    auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const ReflectionSkip& skip = world.reflectionSkip;
    append(&skip.always, sizeof skip.always);
    append(&skip.farField, sizeof skip.farField);
    append(&skip.lower, sizeof skip.lower);
    append(&skip.upper, sizeof skip.upper);
    for (const WideTree& tree : world.bvh.trees) {
        append(tree.nodes, sizeof(WideNode) * static_cast<std::size_t>(tree.nodeCount));
        append(tree.packets, static_cast<std::size_t>(tree.packetSize) * static_cast<std::size_t>(tree.packetCount));
    }
    const RecordList& unbounded = world.bvh.unbounded;
    append(unbounded.records, static_cast<std::size_t>(unbounded.recordSize) * static_cast<std::size_t>(unbounded.count));
    return bytes;
}

inline World* worldOf(const Scene& scene, bool accelerated, RayCounter* rayCount = nullptr,
                      InstructionSet set = InstructionSet_best())
{
    WorldOptions options;
    options.accelerated = accelerated;
    options.rayCount = rayCount;
    options.instructionSet = set;
    return World_createWithOptions(scene.objects, scene.lights, scene.camera, scene.background, options);
}

// Renders the straightforward way and accelerated on every instruction set;
// returns the last accelerated render.
inline Rendered expectSameRender(const Scene& scene, int32_t depth, int quick)
{
    const int32_t width = scene.camera.pixelWidth;
    const int32_t height = scene.camera.pixelHeight;
    WorldHandle straightforward(worldOf(scene, false));
    const Rendered reference = renderWorld(straightforward.get(), width, height, depth, quick);
    Rendered fast;
    for (const InstructionSet set : RandomScene_instructionSets()) {
        WorldHandle accelerated(worldOf(scene, true, nullptr, set));
        fast = renderWorld(accelerated.get(), width, height, depth, quick);
        EXPECT_TRUE(fast == reference) << InstructionSet_name(set) << ": depth " << depth << " quick " << quick
                                       << "; fatal \"" << fast.fatal << "\" against \"" << reference.fatal << '"';
    }
    return fast;
}

// The same render through both, each World counting the rays it casts.
struct CountedRenders {
    Rendered fast;
    Rendered reference;
    uint64_t fastRays;
    uint64_t allRays;
};

inline CountedRenders renderCounted(const Scene& scene, int32_t depth)
{
    RayCounter fastRays;
    RayCounter allRays;
    WorldHandle accelerated(worldOf(scene, true, &fastRays));
    WorldHandle straightforward(worldOf(scene, false, &allRays));
    const int32_t width = scene.camera.pixelWidth;
    const int32_t height = scene.camera.pixelHeight;
    CountedRenders renders{renderWorld(accelerated.get(), width, height, depth, 0),
                           renderWorld(straightforward.get(), width, height, depth, 0), 0, 0};
    renders.fastRays = fastRays.total();
    renders.allRays = allRays.total();
    return renders;
}

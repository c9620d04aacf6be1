// Fuzzes a whole run in small: any bytes as scene text, parsed into a World
// and rendered to a 4 x 3 image on two threads through the acceleration
// structure, on each instruction set the processor runs and from the scene's
// compact form, in quick mode and
// with reflections, 5 deep and 60 deep, past where most chains settle and
// stop. Each render must come out as the straightforward search on one
// thread gives it, image or fatal message. The primary rays searched together
// as packets must also find, ray for ray, what each finds alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "geometry/Error.h"
#include "image/Bitmap.h"
#include "render/RenderOptions.h"
#include "render/World.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

constexpr int32_t width = 4;
constexpr int32_t height = 3;

struct Outcome {
    std::string failure;  // the fatal message; empty when the image was made
    std::vector<unsigned char> pixels;

    bool operator==(const Outcome&) const = default;
};

Outcome render(const World* world, int32_t reflectionDepth, int quick, int threadCount)
{
    Outcome outcome;
    try {
        const Bitmap image = trace(world, width, height, reflectionDepth, quick, RenderOptions{threadCount});
        outcome.pixels.assign(image.data, image.data + width * height * 3);
        Bitmap_delete(image);
    } catch (const FatalError& e) {
        outcome.failure = e.what();
    }
    return outcome;
}

// The image's primary rays that the hierarchy takes, in packets of up to eight
// in pixel order: each ray's nearest object and occlusion (within its nearest
// hit, and anywhere) as its own search finds them.
bool packetsAgree(const World* world, InstructionSet set)
{
    std::vector<Ray> rays;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            try {
                const Ray ray = Tracer_primaryRay(world, x, y);
                if (BVH_acceptsRay(ray))
                    rays.push_back(ray);
            } catch (const FatalError&) {
            }
        }
    for (std::size_t first = 0; first < rays.size(); first += WideBVH_packetWidth) {
        const int count = static_cast<int>(std::min<std::size_t>(WideBVH_packetWidth, rays.size() - first));
        const Ray* packet = rays.data() + first;
        int32_t indices[WideBVH_packetWidth];
        WideBVH_nearestIndices(&world->bvh, packet, count, indices, set);
        float limits[2][WideBVH_packetWidth];
        for (int r = 0; r < count; r++) {
            HitData hit;
            const int32_t index = WideBVH_nearestHit(&world->bvh, world->objects, packet[r], &hit, set);
            if (index != indices[r])
                return false;
            limits[0][r] = index >= 0 ? hit.distance : 1.0f;
            limits[1][r] = INFINITY;
        }
        for (const float* limit : limits) {
            const unsigned occluded = WideBVH_occludedRays(&world->bvh, packet, limit, count, set);
            for (int r = 0; r < count; r++)
                if (((occluded >> r & 1) != 0) != (WideBVH_isOccluded(&world->bvh, packet[r], limit[r], set) != 0))
                    return false;
        }
    }
    return true;
}

// The scene's objects as a parse into a compact scene keeps them.
CompactScene compactOf(ObjectList list)
{
    std::vector<const Object*> objects;
    for (; list != nullptr; list = list->next)
        objects.push_back(list->object);
    CompactScene scene;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        CompactScene_add(scene, *it);
    return scene;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport_enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* input = FuzzSupport_beginScene(data, size);
    if (input == nullptr)
        return -1;  // keeps the input out of the corpus
    try {
        const WorldHandle world(parse(1.0f, width, height, 1.0f, 1.0f));
        WorldOptions straightforward;
        straightforward.accelerated = false;
        const WorldHandle reference(World_createWithOptions(global_objectList, global_lightList, global_camera,
                                                            global_background, straightforward));
        WorldOptions portable;
        portable.instructionSet = InstructionSet::portable;
        const WorldHandle portableWorld(World_createWithOptions(global_objectList, global_lightList, global_camera,
                                                                global_background, portable));
        CompactScene compact = compactOf(global_objectList);
        const WorldHandle compactWorld(
            World_createFromScene(compact, global_lightList, global_camera, global_background, WorldOptions{}));
        if (!packetsAgree(world.get(), world->instructionSet) ||
            !packetsAgree(portableWorld.get(), InstructionSet::portable))
            std::abort();
        const struct {
            int quick;
            int32_t reflectionDepth;
        } runs[] = {{1, 0}, {0, 5}, {0, 60}};
        for (const auto [quick, reflectionDepth] : runs) {
            const Outcome expected = render(reference.get(), reflectionDepth, quick, 1);
            if (render(world.get(), reflectionDepth, quick, 2) != expected ||
                render(portableWorld.get(), reflectionDepth, quick, 2) != expected ||
                render(compactWorld.get(), reflectionDepth, quick, 2) != expected)
                std::abort();
        }
    } catch (const FatalError&) {
        // The scene, or the World built from it, was refused.
    }
    FuzzSupport_endScene(input);
    return 0;
}

#include "scenecheck/PictureCheck.h"

#include <atomic>

#include "geometry/Error.h"
#include "render/BVH.h"
#include "render/ReflectionSkip.h"
#include "render/RenderOptions.h"
#include "render/RowScheduler.h"
#include "tracer/Tracer.h"

namespace {

// Whether the shading of some ray from the eye could end the run with "0": a
// light (the eye, in quick mode) at an offset hit point, or a mirrored
// direction of length 0. What ReflectionSkip_create cannot rule out for every
// ray is traced. With the scene's lights an accelerated World has decided
// it already, from the same bounds and eye.
bool shadingCanFail(const World* world, int quick, int threadCount)
{
    if (!quick && world->accelerated)
        return !world->reflectionSkip.always;
    TaskPool pool(threadCount);
    const BoundsArray bounds = BVH_objectBounds(world->objects, pool);
    Vector eye = world->camera.location;
    const LightArray lights = quick ? LightArray{1, &eye} : world->lights;
    return !ReflectionSkip_create(bounds.get(), world->objects.count, lights, eye, pool).always;
}

}  // namespace

PictureCheck PictureCheck_run(const World* world, PictureRectangle rectangle, int32_t reflectionDepth, int quick,
                              bool lookForLight, RenderOptions options)
{
    const int threads = options.threadCount;
    const bool traced = shadingCanFail(world, quick, threads);
    const bool lightsAsked = lookForLight && !quick;
    std::atomic<bool> anySurface{false};
    std::atomic<bool> anyLitSurface{false};
    const auto checkRow = [&](int32_t row) {
        const int32_t y = rectangle.top + row;
        for (int32_t x = rectangle.left; x < rectangle.left + rectangle.width; x++) {
            Ray ray;
            try {
                ray = Tracer_primaryRay(world, x, y);
            } catch (const FatalError&) {
                throw PixelFailure{x, y, true, {}};
            }
            if (traced) {
                const ShadingFailure shading = World_shadingFailure(world, ray, reflectionDepth, quick);
                if (shading.kind != ShadingFailure::NONE)
                    throw PixelFailure{x, y, false, shading};
            }
            if (lightsAsked && !anyLitSurface.load(std::memory_order_relaxed)) {
                const FirstHitLight light = World_firstHitLight(world, ray);
                // Set once: a store on every pixel would take the flag's
                // cache line from the other threads each time.
                if (light != FirstHitLight::MISS && !anySurface.load(std::memory_order_relaxed))
                    anySurface.store(true, std::memory_order_relaxed);
                if (light == FirstHitLight::LIT)
                    anyLitSurface.store(true, std::memory_order_relaxed);
            }
        }
    };
    PictureCheck check{};
    try {
        RowScheduler_run(rectangle.height, threads, checkRow, [](int32_t) {});
    } catch (const PixelFailure& failure) {
        check.failure = failure;
    }
    check.anySurface = anySurface.load();
    check.anyLitSurface = anyLitSurface.load();
    return check;
}

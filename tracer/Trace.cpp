/*
 * Turns pixel coordinates into camera rays and colours, and renders a whole image on top of them.
 * A render goes from trace to Picture_render, which calls back into Tracer_renderRun for short
 * stretches of a row. Those stretches and the single-pixel path build their rays with the same
 * function, so both start from identical directions.
 */
#include <algorithm>
#include <cstdio>

#include "tracer/Picture.h"
#include "tracer/Tracer.h"

namespace {

// After row y of height rows: the share of rows before it, in whole percent.
void reportProgress(int32_t y, int32_t height)
{
    // The cast truncates, so the last of 240 rows shows 239 / 240 as 99%; Tracer_run prints the
    // 100% line itself.
    std::fprintf(stderr, "%d%%\r", static_cast<int>(static_cast<double>(y) / height * 100.0));
}

}  // namespace

Ray Tracer_primaryRay(const World* world, int32_t x, int32_t y)
{
    const Camera& camera = world->camera;
    // The pixel count converts to float, so nothing is cut off: width 4 over 320 pixels steps
    // 0.0125, and x = 160 lies 2 units along right from the corner.
    const float stepX = camera.worldWidth / camera.pixelWidth;
    const float stepY = camera.worldHeight / camera.pixelHeight;
    const Vector right = world->viewRight;
    const Vector down = world->viewDown;
    const Vector corner = world->viewCorner;
    const Vector L = camera.location;
    const Vector d = {stepX * x * right.x + stepY * y * down.x + corner.x - L.x,
                      stepX * x * right.y + stepY * y * down.y + corner.y - L.y,
                      stepX * x * right.z + stepY * y * down.z + corner.z - L.z};
    // Normalised twice, each time with the zero check; the second pass changes
    // at most the last bit of a component.
    return {L, Vector_normalize(Vector_normalize(d))};
}

Color Tracer_pixelColor(const World* world, int32_t x, int32_t y, int32_t reflectionDepth, int quick)
{
    return World_colorAtHitPoint(world, Tracer_primaryRay(world, x, y), reflectionDepth, quick);
}

void Tracer_renderRun(const World* world, int32_t y, int32_t left, int32_t count, int32_t reflectionDepth,
                      int quick, Color* colors)
{
    if (!world->accelerated) {
        for (int32_t i = 0; i < count; i++)
            colors[i] = Tracer_pixelColor(world, left + i, y, reflectionDepth, quick);
        return;
    }
    // Neighbouring pixels' rays are traced together.
    for (int32_t i = 0; i < count; i += World_raysTogether) {
        // The last group may be short: with groups of 8, a count of 20 gives 8, 8 and 4.
        const int together = static_cast<int>(std::min<int32_t>(World_raysTogether, count - i));
        Ray rays[World_raysTogether];
        for (int k = 0; k < together; k++)
            rays[k] = Tracer_primaryRay(world, left + i + k, y);
        World_colorsAtHitPoints(world, rays, together, reflectionDepth, quick, colors + i);
    }
}

Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick)
{
    return trace(world, width, height, reflectionDepth, quick, RenderOptions_default());
}

Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
             RenderOptions options)
{
    try {
        // With one sample the averaging divides by 1 and leaves each channel unchanged.
        return Picture_render(world, Picture{1, 0, 0, width, height}, reflectionDepth, quick, options,
                              [height](int32_t y) { reportProgress(y, height); });
    } catch (const PictureFailure& failure) {
        // Unwrapped because main catches FatalError, not PictureFailure; the pixel's position is
        // dropped here.
        throw failure.cause;
    }
}

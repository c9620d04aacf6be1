#include <algorithm>
#include <cstdio>

#include "render/RowScheduler.h"
#include "tracer/Tracer.h"

namespace {

// After row y of height rows: the share of rows before it, in whole percent.
void reportProgress(int32_t y, int32_t height)
{
    std::fprintf(stderr, "%d%%\r", static_cast<int>(static_cast<double>(y) / height * 100.0));
}

}  // namespace

Ray Tracer_primaryRay(const World* world, int32_t x, int32_t y)
{
    const Camera& camera = world->camera;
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

Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick)
{
    return trace(world, width, height, reflectionDepth, quick, RenderOptions_default());
}

Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
             RenderOptions options)
{
    const Bitmap bitmap = Bitmap_create(width, height);
    // Each row writes only its own pixels; the World is only read.
    const auto renderRow = [&](int32_t y) {
        if (!world->accelerated) {
            for (int32_t x = 0; x < width; x++)
                Bitmap_setColorAt(bitmap, x, y, Tracer_pixelColor(world, x, y, reflectionDepth, quick));
            return;
        }
        // Neighbouring pixels' rays are traced together.
        for (int32_t x = 0; x < width; x += World_raysTogether) {
            const int count = static_cast<int>(std::min<int32_t>(World_raysTogether, width - x));
            Color colors[World_raysTogether];
            try {
                Ray rays[World_raysTogether];
                for (int k = 0; k < count; k++)
                    rays[k] = Tracer_primaryRay(world, x + k, y);
                World_colorsAtHitPoints(world, rays, count, reflectionDepth, quick, colors);
            } catch (...) {
                // One pixel at a time, in order, fails where the plain loop fails.
                for (int k = 0; k < count; k++)
                    colors[k] = Tracer_pixelColor(world, x + k, y, reflectionDepth, quick);
            }
            for (int k = 0; k < count; k++)
                Bitmap_setColorAt(bitmap, x + k, y, colors[k]);
        }
    };
    try {
        RowScheduler_run(height, options.threadCount, renderRow,
                         [height](int32_t y) { reportProgress(y, height); });
    } catch (...) {
        Bitmap_delete(bitmap);
        throw;
    }
    return bitmap;
}

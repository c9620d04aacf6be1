/*
 * Fills a Camera by position, so reordering its same-typed fields would silently swap values.
 */
#include "render/Camera.h"

Camera Camera_create(Vector location, Vector lookAt, Vector sky, float zoom, float worldWidth,
                     float worldHeight, int32_t pixelWidth, int32_t pixelHeight)
{
    return {location, lookAt, sky, zoom, worldWidth, worldHeight, pixelWidth, pixelHeight};
}

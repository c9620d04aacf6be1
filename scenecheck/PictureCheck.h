// What only the render of a picture can show, found without rendering it:
// the first pixel at which the tracer would stop with a fatal error, and
// whether any light reaches a surface the camera sees.
#pragma once

#include <cstdint>
#include <optional>

#include "render/RenderOptions.h"
#include "render/World.h"

// Pixels x from left to left + width - 1 of rows top to top + height - 1.
struct PictureRectangle {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// The first pixel, in the tracer's order (rows top to bottom, each left to
// right), whose ray ends the run, and why.
struct PixelFailure {
    int32_t x;
    int32_t y;
    bool primary;            // the primary ray itself has no direction (its corner is the eye)
    ShadingFailure shading;  // otherwise where its shading fails
};

struct PictureCheck {
    std::optional<PixelFailure> failure;
    // Of the pixels looked at: whether a primary ray hits a surface, and
    // whether some light reaches a surface a primary ray hits. Looked for
    // only when asked, and settled only when failure is empty.
    bool anySurface;
    bool anyLitSurface;
};

// Looks through the rectangle of the picture of world at this depth and mode,
// on options' threads as a render, without shading it: every primary ray is
// made as the tracer makes it; the rest of each pixel's chain of rays is
// followed (World_shadingFailure) only where the shading could fail
// somewhere, which ReflectionSkip_create proves not to happen for every ray
// or not (with the eye as the one light in quick mode). lookForLight (not in
// quick mode) lights the first hits until one is found lit. Any other fatal
// error (memory) is raised.
PictureCheck PictureCheck_run(const World* world, PictureRectangle rectangle, int32_t reflectionDepth, int quick,
                              bool lookForLight, RenderOptions options);

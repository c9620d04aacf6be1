// The camera item of a scene: eye, aim point, up hint, and a copy of the view
// settings taken when the item is read.
#pragma once

#include <cstdint>

#include "geometry/Vector.h"

struct Camera {
    Vector location;
    Vector lookAt;
    Vector sky;
    float zoom;
    float worldWidth;
    float worldHeight;
    int32_t pixelWidth;
    int32_t pixelHeight;
};

// Holds its arguments in field order; computes and checks nothing.
Camera Camera_create(Vector location, Vector lookAt, Vector sky, float zoom, float worldWidth,
                     float worldHeight, int32_t pixelWidth, int32_t pixelHeight);

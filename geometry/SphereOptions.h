// The two directions that orient an image map on a sphere, exactly as the
// scene states them (the sphere normalises them).
#pragma once

#include "geometry/Vector.h"

struct SphereOptions {
    Vector pole;
    Vector equator;
};

SphereOptions SphereOptions_create(Vector pole, Vector equator);

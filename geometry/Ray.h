// A ray: origin then direction. Every ray the tracer casts has a unit
// direction, which the sphere's intersection relies on.
#pragma once

#include "geometry/Vector.h"

struct Ray {
    Vector origin;
    Vector direction;
};

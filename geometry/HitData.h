// The result of every intersection. When hit is 0 the other fields are unset
// and must not be read.
#pragma once

#include <cstdint>

#include "geometry/Color.h"
#include "geometry/Vector.h"

struct HitData {
    float distance;  // ray parameter: the hit point is origin + distance * direction
    Vector normal;   // unit normal, oriented as the primitive defines
    Color color;     // surface colour at the hit, already looked up
    int32_t hit;     // 1 on a hit, 0 on a miss
};

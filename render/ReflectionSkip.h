// When the shading may leave the rest of a reflection chain untraced once the
// chain's colour no longer depends on what comes back.
#pragma once

#include <cstdint>

#include "geometry/Bounds.h"
#include "geometry/LightArray.h"
#include "geometry/Ray.h"
#include "geometry/TaskPool.h"
#include "geometry/Vector.h"

// Such a rest can change no colour; all it could still do is end the run: the
// fatal "0" of a light lying exactly at an offset hit point P + 0.001 N or of
// a mirrored direction of length 0, or an image lookup outside its image.
// Either flag is set only where that cannot happen for any ray that the
// shading casts from the eye on; both are false whenever it cannot be shown.
struct ReflectionSkip {
    // Every settled chain may stop.
    bool always;
    // A settled chain may stop once its next ray has left the box for good
    // (ReflectionSkip_hasLeft).
    bool farField;
    // Around everything but the planes' unbounded extent, grown by a margin;
    // as floats rounded outwards.
    Vector lower;
    Vector upper;
};

// Decided once per World from the objects' bounds (count of them, looked
// through on the pool's threads), the lights and the eye.
ReflectionSkip ReflectionSkip_create(const Bounds* bounds, int32_t count, LightArray lights, Vector eye,
                                     TaskPool& pool);

// True when the ray starts outside the box on some axis and, on every axis
// where it starts outside, moves away from the box or along its face.
// Inline: every settled level that is traced on asks it.
inline bool ReflectionSkip_hasLeft(const ReflectionSkip& skip, Ray ray)
{
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lower[3] = {skip.lower.x, skip.lower.y, skip.lower.z};
    const float upper[3] = {skip.upper.x, skip.upper.y, skip.upper.z};
    bool outside = false;
    for (int axis = 0; axis < 3; axis++) {
        if (origin[axis] > upper[axis]) {
            if (!(direction[axis] >= 0.0f))
                return false;
            outside = true;
        } else if (origin[axis] < lower[axis]) {
            if (!(direction[axis] <= 0.0f))
                return false;
            outside = true;
        }
    }
    return outside;
}

// Whether a settled chain whose next ray is ray may stop here.
inline bool ReflectionSkip_allowsStop(const ReflectionSkip& skip, Ray ray)
{
    return skip.always || (skip.farField && ReflectionSkip_hasLeft(skip, ray));
}

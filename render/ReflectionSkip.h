// Whether a scene lets the shading leave the rest of a reflection chain
// untraced once the chain's colour no longer depends on what comes back.
#pragma once

#include <cstdint>

#include "geometry/Bounds.h"
#include "geometry/LightArray.h"
#include "geometry/TaskPool.h"
#include "geometry/Vector.h"

// Such a rest can change no colour; the one thing it could still do is end the
// run with the fatal "0": a light lying exactly at an offset hit point
// P + 0.001 N, or a mirrored direction of length 0. True only where neither
// can happen for any ray from eye and the hits that follow it: every object
// bounded, no sphere met by rays from too many radii away, every light clear
// of every object. False whenever that cannot be shown.
// bounds are the objects' bounds, count of them, looked through on the pool's threads.
bool ReflectionSkip_isSafe(const Bounds* bounds, int32_t count, LightArray lights, Vector eye, TaskPool& pool);

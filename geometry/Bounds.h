// Where a primitive can report hits: a box, padded for the rounding of the
// primitive's own float tests, that lets a ray search skip it safely.
#pragma once

#include "geometry/Vector.h"

struct Sphere;
struct Triangle;

// The promise, for a ray whose origin O is finite with every |O.c| <=
// Bounds_maxOrigin and whose direction D has |D|^2 within
// Bounds_directionTolerance of 1: every hit the primitive reports, at distance
// t, has t >= lowestDistance, lies (as the exact point O + t D) inside the box
// grown on every side by the slack slope |t| + Bounds_originSlope max |O.c|,
// and carries a normal no longer than 1.02 + normalGrowth times that slack.
// Other rays, and primitives whose box is not finite, get no promise: a
// search asks them every time.
struct Bounds {
    Vector lower;
    Vector upper;
    float lowestDistance;  // <= 0: a sphere reports slightly negative distances
    float slope;           // the slack's growth per unit of distance
    float normalGrowth;    // 0 for flat primitives, 1 / |radius| for a sphere
};

inline constexpr double Bounds_maxOrigin = 1e15;
inline constexpr double Bounds_directionTolerance = 0x1p-20;
// The rounding of origin + t * direction and of the plane's n . origin.
inline constexpr double Bounds_originSlope = 32.0 * 0x1p-24;

// Finite for a sphere whose centre and radius are moderate; infinite otherwise.
Bounds Bounds_createFromSphere(const Sphere* sphere);
// Finite for a triangle of moderate size and corners whose edges are not
// nearly parallel; infinite otherwise (its rounding is not worth bounding).
Bounds Bounds_createFromTriangle(const Triangle* triangle);
// The whole space: planes, and anything else a search must always ask.
Bounds Bounds_createUnbounded();

// 1 when every coordinate of the box is finite, else 0.
int Bounds_isFinite(Bounds bounds);

// Where a primitive can report hits: a box, padded for the rounding of the
// primitive's own float tests, that lets a ray search skip it safely.
#pragma once

#include <cstdint>

#include "geometry/Vector.h"

struct Sphere;
struct Triangle;
struct Plane;

// The promise, for a ray whose origin O is finite with every |O.c| <=
// Bounds_maxOrigin and whose direction D has |D|^2 within
// Bounds_directionTolerance of 1: every hit the primitive reports, at distance
// t, has t >= lowestDistance, lies (as the exact point O + t D) inside the box
// grown on every side by the slack slope |t| + Bounds_originSlope max |O.c|,
// and carries a normal no longer than 1.02 + normalGrowth times that slack.
// A flat primitive's normal (normalGrowth 0) is its stored unit normal or that
// negated, within 5 * 2^-24 of unit length. Other rays, and primitives whose
// box is not finite, get no promise: a search asks them every time. Bounds.cpp
// derives the padding.
//
// A plane perpendicular to an axis a (a normal with two components exactly
// 0) has a box finite on that axis alone, around its position there. For a
// ray with a finite origin, |O.a| <= Bounds_maxOrigin (its other coordinates
// may be any) and a direction as above, every hit at a finite distance lies
// along that axis within slope (|O.a| + m) + Bounds_planeAbsoluteSlack of the
// extent, m the larger magnitude of its ends, and carries a normal whose
// other two components are 0. Every other plane is the whole space.
struct Bounds {
    Vector lower;
    Vector upper;
    float lowestDistance;  // <= 0: a sphere reports slightly negative distances
    float slope;           // the slack's growth per unit of distance (a plane's: see above)
    // 0 for flat primitives, 1 / |radius| for a sphere (finite box or not):
    // how far a normal's length can stray from 1 per unit of slack.
    float normalGrowth;
    // 1 when a hit can end the run by itself: an image lookup that can fall
    // outside its image (Bounds_maxImageExtent).
    int32_t mayRaise;
};

inline constexpr double Bounds_maxOrigin = 1e15;
inline constexpr double Bounds_directionTolerance = 0x1p-20;
// Covers the rounding of a triangle's plane test in the origin's coordinates.
inline constexpr double Bounds_originSlope = 32.0 * 0x1p-24;
// What a plane's test can lose below float's normal range.
inline constexpr double Bounds_planeAbsoluteSlack = 0x1p-148;

// Which primitives get a finite box: spheres with a radius of at least
// Bounds_minRadius whose box lies within Bounds_maxOrigin of the coordinate
// origin; triangles with a corner there, edges from Bounds_minEdge to
// Bounds_maxEdge long, and (|edge1| |edge2| / |edge1 x edge2|)^2 at most
// Bounds_maxTriangleCondition (edges meeting at about 0.9 degrees or more). Beyond
// these limits the float tests leave the ranges the padding is derived for.
inline constexpr double Bounds_minRadius = 1e-18;
inline constexpr double Bounds_minEdge = 1e-6;
inline constexpr double Bounds_maxEdge = 1e9;
inline constexpr double Bounds_maxTriangleCondition = 4096.0;
// The widest and tallest image a sphere or a triangle looks up without a
// column or row that can lie outside it.
inline constexpr uint32_t Bounds_maxImageExtent = (1u << 24) + 1u;

Bounds Bounds_createFromSphere(const Sphere* sphere);
Bounds Bounds_createFromTriangle(const Triangle* triangle);
// Never finite: a plane is asked by every ray.
Bounds Bounds_createFromPlane(const Plane* plane);

// 1 when every coordinate of the box is finite, else 0.
int Bounds_isFinite(Bounds bounds);

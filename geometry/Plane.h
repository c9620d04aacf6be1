// The infinite two-sided plane; the normal it reports faces against the ray.
// Every triangle finds its hits through a plane of its own.
#pragma once

#include "geometry/HitData.h"
#include "geometry/Pigment.h"
#include "geometry/Ray.h"
#include "geometry/Vector.h"

struct Plane {
    Vector normal;  // unit
    Vector point;
    Pigment pigment;
    float reflection;
    float diffuse;
    float distanceFromOrigin;  // point . normal
};

// Normal first, then point; reflection before diffuse. Fatal "0" for a zero normal.
Plane* Plane_create(Vector normal, Vector point, Pigment pigment, float reflection, float diffuse);
// The record Plane_create makes, by value; and the same from the normal it
// keeps, already of unit length.
Plane Plane_make(Vector normal, Vector point, Pigment pigment, float reflection, float diffuse);
Plane Plane_makeWithUnitNormal(Vector unitNormal, Vector point, Pigment pigment, float reflection, float diffuse);
HitData Plane_rayHitData(const Plane* plane, Ray ray);
// Plane_rayHitData from the floats it reads and the pigment: for a copy of
// them kept without the record.
HitData Plane_hitData(Vector normal, float distanceFromOrigin, const Pigment& pigment, Ray ray);

// The distance part of Plane_rayHitData, shared with the ray searches' own
// copies of normal and distanceFromOrigin: 1 and the ray parameter of the hit
// in *distance, with normal . direction in *denom; 0 on a miss. Inline: the
// searches call it for every candidate.
inline int Plane_rayDistance(Vector normal, float distanceFromOrigin, Ray ray, float* distance, float* denom)
{
    *denom = Vector_dotProduct(normal, ray.direction);
    // Parallel, also when the ray lies in the plane.
    if (*denom == 0.0f)
        return 0;
    const float t = (distanceFromOrigin - Vector_dotProduct(normal, ray.origin)) / *denom;
    // t = 0 is a hit: a ray starting on the plane meets it at its origin.
    if (!(t >= 0.0f))
        return 0;
    *distance = t;
    return 1;
}

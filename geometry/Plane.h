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
HitData Plane_rayHitData(const Plane* plane, Ray ray);

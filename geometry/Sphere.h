// The sphere primitive, optionally wrapped in an image oriented by a pole and
// an equator direction.
#pragma once

#include <cmath>

#include "geometry/HitData.h"
#include "geometry/Pigment.h"
#include "geometry/Ray.h"
#include "geometry/Vector.h"

struct Sphere {
    Vector center;
    float radius;
    float radiusSquared;
    Vector pole;     // unit: the image's top row lies towards it
    Vector equator;  // unit: the image's left edge starts from it
    Pigment pigment;
    float reflection;
    float diffuse;
};

// Reflection comes before diffuse. Fatal "0" for a zero pole or equator.
Sphere* Sphere_create(Vector center, float radius, Vector pole, Vector equator, Pigment pigment,
                      float reflection, float diffuse);
HitData Sphere_rayHitData(const Sphere* sphere, Ray ray);

enum : int { SPHERE_MISS = 0, SPHERE_FROM_OUTSIDE = 1, SPHERE_FROM_INSIDE = 2 };

// The distance part of Sphere_rayHitData, shared with the ray searches' own
// copies of center and radiusSquared: which root, if any, and its distance.
// Inline: the searches call it for every candidate.
inline int Sphere_rayDistance(Vector center, float radiusSquared, Ray ray, float* distance)
{
    const Vector l = Vector_subtract(center, ray.origin);
    const float c = Vector_dotProduct(l, l);
    const float b = Vector_dotProduct(l, ray.direction);
    if (radiusSquared > c) {
        // From inside only the far root is ahead; the discriminant is positive.
        const float disc = b * b + radiusSquared - c;
        *distance = b + static_cast<float>(std::sqrt(double{disc}));
        return SPHERE_FROM_INSIDE;
    }
    // The tolerance keeps a sphere whose centre lies just behind the origin.
    if (!(b + 0.001f >= 0.0f))
        return SPHERE_MISS;
    const float disc = b * b + radiusSquared - c;
    if (!(disc >= 0.0f))
        return SPHERE_MISS;
    // No lower bound on t: a hit just behind the origin is still a hit.
    *distance = b - static_cast<float>(std::sqrt(double{disc}));
    return SPHERE_FROM_OUTSIDE;
}

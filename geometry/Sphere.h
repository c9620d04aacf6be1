// The sphere primitive, optionally wrapped in an image oriented by a pole and
// an equator direction.
#pragma once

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

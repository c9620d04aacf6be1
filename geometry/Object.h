// The one handle through which the renderer sees a primitive: a pointer to the
// primitive and a table of operations filled in by the constructor.
#pragma once

#include <cstdint>

#include "geometry/Bounds.h"
#include "geometry/HitData.h"
#include "geometry/Ray.h"

struct Sphere;
struct Triangle;
struct Plane;

enum : int32_t { OBJECT_SPHERE = 0, OBJECT_TRIANGLE = 1, OBJECT_PLANE = 2 };

struct Object {
    int32_t type;  // recorded for completeness; nothing dispatches on it
    HitData (*hitData)(const Object* object, Ray ray);
    float (*reflection)(const Object* object);
    float (*diffuse)(const Object* object);
    void* primitive;
    // Where hitData can report hits (see Bounds); a search that skips the
    // object outside them gives exactly what asking it would.
    Bounds (*bounds)(const Object* object);
};

Object* Object_createSphere(Sphere* sphere);
Object* Object_createTriangle(Triangle* triangle);
Object* Object_createPlane(Plane* plane);

// The records the constructors above make, by value.
Object Object_makeSphere(Sphere* sphere);
Object Object_makeTriangle(Triangle* triangle);
Object Object_makePlane(Plane* plane);

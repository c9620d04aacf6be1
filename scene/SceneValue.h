// The value carried by a scene token or grammar symbol between the lexer and
// the parser; each symbol always uses the same member.
#pragma once

#include "geometry/Color.h"
#include "geometry/Finish.h"
#include "geometry/ObjectMods.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/SphereOptions.h"
#include "geometry/Triangle.h"
#include "geometry/Vector.h"
#include "image/Bitmap.h"

union SceneValue {
    double number;   // NUMBER, kept in double until the grammar narrows it
    char* string;    // STRING: a malloc'd copy the parser frees
    Vector vector;
    Color color;
    Pigment pigment;
    Bitmap bitmap;
    Finish finish;
    ObjectMods objectMods;
    SphereOptions sphereOptions;
    Sphere* sphere;
    Plane* plane;
    Triangle* triangle;
};

// The value a scene token carries from the lexer to the parser, in yylval,
// with a member for every kind of value the scene's grammar symbols carry.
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

// Only number and string are used: the scanner writes those two into yylval
// and the parser reads them back. The parser's rules return the other kinds
// (vectors, colours, materials, primitives) as ordinary results, so the
// members from vector on are read and written by no code.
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

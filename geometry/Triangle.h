// The triangle primitive: a corner and two edges, hit through its supporting
// plane and kept when the edge coordinates of the hit lie inside.
#pragma once

#include "geometry/HitData.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Ray.h"
#include "geometry/Vector.h"

struct Triangle {
    Vector vertex;
    Vector edge1;
    Vector edge2;
    Pigment pigment;
    float reflection;
    float diffuse;
    Plane* supportingPlane;
    float edge1LengthSquared;
    float edge2LengthSquared;
    float edgeDot;
};

// Corners a, b, c. Fatal "0" when degenerate.
Triangle* Triangle_createFromPoints(Vector a, Vector b, Vector c, Pigment pigment, float reflection,
                                    float diffuse);
// Corner a and the edges e1, e2. Fatal "0" when degenerate.
Triangle* Triangle_createFromPointAndVectors(Vector a, Vector e1, Vector e2, Pigment pigment,
                                             float reflection, float diffuse);
HitData Triangle_rayHitData(const Triangle* triangle, Ray ray);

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

// The supporting plane Triangle_createFromPointAndVectors gives corner a and
// the edges e1, e2, by value. Fatal "0" when degenerate.
Plane Triangle_supportingPlane(Vector a, Vector e1, Vector e2, Pigment pigment, float reflection, float diffuse);
// The record it makes from them over supportingPlane, by value.
Triangle Triangle_make(Vector a, Vector e1, Vector e2, Pigment pigment, float reflection, float diffuse,
                       Plane* supportingPlane);

// The floats Triangle_rayHitData reads: its supporting plane's, then the
// inside test's, with the test's denominator as it computes it.
struct TriangleFloats {
    Vector normal;
    float distanceFromOrigin;
    Vector vertex;
    Vector edge1;
    Vector edge2;
    float edge2LengthSquared;
    float edgeDot;
    float denominator;  // edge1LengthSquared * edge2LengthSquared - edgeDot * edgeDot
};
TriangleFloats Triangle_floats(const Triangle* triangle);
// Triangle_rayHitData from those floats and the triangle's pigment (its
// plane's too): for a copy of them kept without the records.
HitData Triangle_hitData(const TriangleFloats& floats, const Pigment& pigment, Ray ray);

// The inside test of Triangle_rayHitData, shared with the ray searches' own
// copies of the floats it reads: whether the point at distance along ray lies
// inside, with its edge coordinates in *s and *t. denominator is
// edge1LengthSquared * edge2LengthSquared - edgeDot * edgeDot. Inline: the
// searches call it for every candidate.
inline bool Triangle_isInside(Vector vertex, Vector edge1, Vector edge2, float edge2LengthSquared, float edgeDot,
                              float denominator, Ray ray, float distance, float* s, float* t)
{
    const Vector hitPoint = Vector_add(ray.origin, Vector_multiply(distance, ray.direction));
    const Vector w = Vector_subtract(hitPoint, vertex);

    // The hit point's coordinates in the frame of the two edges:
    // hitPoint = vertex + s * edge1 + t * edge2.
    const float wDotEdge1 = Vector_dotProduct(w, edge1);
    const float wDotEdge2 = Vector_dotProduct(w, edge2);
    *s = (wDotEdge1 * edge2LengthSquared - edgeDot * wDotEdge2) / denominator;
    if (!(0.0f < *s && *s < 1.0f))
        return false;
    *t = (wDotEdge2 - edgeDot * *s) / edge2LengthSquared;
    // The edges along edge1 and edge2 are outside, the third edge inside.
    return *t > 0.0f && *t < 1.0f && *s + *t <= 1.0f;
}

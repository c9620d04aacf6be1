/*
 * Builds triangles together with the plane they lie in, and finds where a ray hits them. Creation
 * works out the plane first and then the record that points at it, both placed in
 * global_sceneArena. A hit is found on the plane and then kept or dropped by the inside test. The
 * two hit functions share one body and differ only in whether the floats are gathered from the
 * record or handed in.
 */
#include "geometry/Triangle.h"

#include "geometry/Arena.h"

Triangle* Triangle_createFromPoints(Vector a, Vector b, Vector c, Pigment pigment, float reflection,
                                    float diffuse)
{
    // The order of the corners matters: the normal is e1 x e2, so swapping b and c turns it round
    // and swaps s and t. Corners (0,0,0), (1,0,0), (0,1,0) give the normal (0,0,1).
    return Triangle_createFromPointAndVectors(a, Vector_subtract(b, a), Vector_subtract(c, a),
                                              pigment, reflection, diffuse);
}

Plane Triangle_supportingPlane(Vector a, Vector e1, Vector e2, Pigment pigment, float reflection, float diffuse)
{
    // Coincident or collinear corners give a zero cross product: fatal "0".
    // Plane_make normalises once more, which moves at most a last bit.
    const Vector normal = Vector_normalize(Vector_crossProduct(e1, e2));
    return Plane_make(normal, a, pigment, reflection, diffuse);
}

Triangle Triangle_make(Vector a, Vector e1, Vector e2, Pigment pigment, float reflection, float diffuse,
                       Plane* supportingPlane)
{
    // The dot products are worked out once here, so whoever changes an edge later must redo them.
    // Edges (2,0,0) and (1,3,0) give 4, 10 and 2.
    return {.vertex = a,
            .edge1 = e1,
            .edge2 = e2,
            .pigment = pigment,
            .reflection = reflection,
            .diffuse = diffuse,
            .supportingPlane = supportingPlane,
            .edge1LengthSquared = Vector_dotProduct(e1, e1),
            .edge2LengthSquared = Vector_dotProduct(e2, e2),
            .edgeDot = Vector_dotProduct(e1, e2)};
}

Triangle* Triangle_createFromPointAndVectors(Vector a, Vector e1, Vector e2, Pigment pigment,
                                             float reflection, float diffuse)
{
    // The plane must exist first, since the triangle's record keeps a pointer to it.
    Plane* supportingPlane = global_sceneArena.create(
        Triangle_supportingPlane(a, e1, e2, pigment, reflection, diffuse), "Out of memory creating plane");
    return global_sceneArena.create(Triangle_make(a, e1, e2, pigment, reflection, diffuse, supportingPlane),
                                    "Out of memory creating triangle");
}

TriangleFloats Triangle_floats(const Triangle* triangle)
{
    const Plane* plane = triangle->supportingPlane;
    // The values follow the field order of TriangleFloats. The last is the squared length of edge1
    // x edge2: with squared lengths 4 and 10 and edgeDot 2 it is 4 * 10 - 2 * 2 = 36.
    return {plane->normal,
            plane->distanceFromOrigin,
            triangle->vertex,
            triangle->edge1,
            triangle->edge2,
            triangle->edge2LengthSquared,
            triangle->edgeDot,
            triangle->edge1LengthSquared * triangle->edge2LengthSquared - triangle->edgeDot * triangle->edgeDot};
}

namespace {

// The one body of both entry points below: inlined into each, so that the
// record's floats are read in place rather than copied for a call.
[[gnu::always_inline]] inline HitData Triangle_hitFromFloats(const TriangleFloats& floats, const Pigment& pigment,
                                                              Ray ray)
{
    HitData h = Plane_hitData(floats.normal, floats.distanceFromOrigin, pigment, ray);
    if (!h.hit)
        return HitData{};
    float s;
    float t;
    // A miss may leave s or t unset, so they are read only after the test has passed.
    if (!Triangle_isInside(floats.vertex, floats.edge1, floats.edge2, floats.edge2LengthSquared, floats.edgeDot,
                           floats.denominator, ray, h.distance, &s, &t))
        return HitData{};
    if (Pigment_type(pigment) == PIGMENT_BITMAP)
        h.color = Pigment_imageColorAt(pigment, s, t);
    return h;
}

}  // namespace

HitData Triangle_rayHitData(const Triangle* triangle, Ray ray)
{
    return Triangle_hitFromFloats(Triangle_floats(triangle), triangle->pigment, ray);
}

HitData Triangle_hitData(const TriangleFloats& floats, const Pigment& pigment, Ray ray)
{
    return Triangle_hitFromFloats(floats, pigment, ray);
}

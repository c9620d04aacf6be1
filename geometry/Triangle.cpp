/*
 * Builds triangles in the scene arena and intersects rays with them. Creation from three corners
 * reduces to creation from a corner and two edges, which stores the supporting plane and the
 * edges' dot products once. A ray query then takes distance and colour from the plane and uses the
 * stored products to decide whether the hit lies inside.
 */
#include "geometry/Triangle.h"

#include "geometry/Arena.h"

Triangle* Triangle_createFromPoints(Vector a, Vector b, Vector c, Pigment pigment, float reflection,
                                    float diffuse)
{
    return Triangle_createFromPointAndVectors(a, Vector_subtract(b, a), Vector_subtract(c, a),
                                              pigment, reflection, diffuse);
}

Triangle* Triangle_createFromPointAndVectors(Vector a, Vector e1, Vector e2, Pigment pigment,
                                             float reflection, float diffuse)
{
    // Coincident or collinear corners give a zero cross product: fatal "0".
    // Plane_create normalises once more, which moves at most a last bit.
    const Vector normal = Vector_normalize(Vector_crossProduct(e1, e2));
    Plane* supportingPlane = Plane_create(normal, a, pigment, reflection, diffuse);
    const Triangle triangle{.vertex = a,
                            .edge1 = e1,
                            .edge2 = e2,
                            .pigment = pigment,
                            .reflection = reflection,
                            .diffuse = diffuse,
                            .supportingPlane = supportingPlane,
                            .edge1LengthSquared = Vector_dotProduct(e1, e1),
                            .edge2LengthSquared = Vector_dotProduct(e2, e2),
                            .edgeDot = Vector_dotProduct(e1, e2)};
    return global_sceneArena.create(triangle, "Out of memory creating triangle");
}

HitData Triangle_rayHitData(const Triangle* triangle, Ray ray)
{
    HitData h = Plane_rayHitData(triangle->supportingPlane, ray);
    if (!h.hit)
        return HitData{};
    // Equals the squared length of edge1 x edge2, so it is positive for independent edges barring
    // rounding: (2,0,0) and (1,3,0) give 4 * 10 - 2 * 2 = 36.
    const float denominator = triangle->edge1LengthSquared * triangle->edge2LengthSquared -
                              triangle->edgeDot * triangle->edgeDot;
    float s;
    float t;
    if (!Triangle_isInside(triangle->vertex, triangle->edge1, triangle->edge2, triangle->edge2LengthSquared,
                           triangle->edgeDot, denominator, ray, h.distance, &s, &t))
        return HitData{};
    // Both s and t are set only when the inside test passes, so the image lookup must come after
    // it. Other pigments keep the colour the plane returned.
    if (Pigment_type(triangle->pigment) == PIGMENT_BITMAP)
        h.color = Pigment_imageColorAt(triangle->pigment, s, t);
    return h;
}

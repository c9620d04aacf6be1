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
    const Vector hitPoint = Vector_add(ray.origin, Vector_multiply(h.distance, ray.direction));
    const Vector w = Vector_subtract(hitPoint, triangle->vertex);

    // The hit point's coordinates in the frame of the two edges:
    // hitPoint = vertex + s * edge1 + t * edge2.
    const float wDotEdge1 = Vector_dotProduct(w, triangle->edge1);
    const float wDotEdge2 = Vector_dotProduct(w, triangle->edge2);
    const float s = (wDotEdge1 * triangle->edge2LengthSquared - triangle->edgeDot * wDotEdge2) /
                    (triangle->edge1LengthSquared * triangle->edge2LengthSquared -
                     triangle->edgeDot * triangle->edgeDot);
    if (!(0.0f < s && s < 1.0f))
        return HitData{};
    const float t = (wDotEdge2 - triangle->edgeDot * s) / triangle->edge2LengthSquared;
    // The edges along edge1 and edge2 are outside, the third edge inside.
    if (!(t > 0.0f && t < 1.0f && s + t <= 1.0f))
        return HitData{};

    if (Pigment_type(triangle->pigment) == PIGMENT_BITMAP)
        h.color = Pigment_imageColorAt(triangle->pigment, s, t);
    return h;
}

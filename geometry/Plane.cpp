#include "geometry/Plane.h"

#include "geometry/Arena.h"

// The plane has no surface coordinates to look an image up with, so an
// image-map pigment shows this grey, the colour of an object without pigment.
static constexpr Color Plane_imageMapColor{127, 127, 127};

Plane* Plane_create(Vector normal, Vector point, Pigment pigment, float reflection, float diffuse)
{
    const Vector unitNormal = Vector_normalize(normal);
    const Plane plane{.normal = unitNormal,
                      .point = point,
                      .pigment = pigment,
                      .reflection = reflection,
                      .diffuse = diffuse,
                      .distanceFromOrigin = Vector_dotProduct(point, unitNormal)};
    return global_sceneArena.create(plane, "Out of memory creating plane");
}

HitData Plane_rayHitData(const Plane* plane, Ray ray)
{
    const float denom = Vector_dotProduct(plane->normal, ray.direction);
    // Parallel, also when the ray lies in the plane.
    if (denom == 0.0f)
        return HitData{};
    const float t =
        (plane->distanceFromOrigin - Vector_dotProduct(plane->normal, ray.origin)) / denom;
    // t = 0 is a hit: a ray starting on the plane meets it at its origin.
    if (!(t >= 0.0f))
        return HitData{};
    // Two-sided: the normal faces against the ray.
    const Vector normal = denom < 0.0f ? plane->normal : Vector_multiply(-1.0f, plane->normal);
    const Color color = Pigment_type(plane->pigment) == PIGMENT_COLOR
                            ? Pigment_color(plane->pigment)
                            : Plane_imageMapColor;
    return {t, normal, color, 1};
}

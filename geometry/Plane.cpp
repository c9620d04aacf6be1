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
    float t;
    float denom;
    if (!Plane_rayDistance(plane->normal, plane->distanceFromOrigin, ray, &t, &denom))
        return HitData{};
    // Two-sided: the normal faces against the ray.
    const Vector normal = denom < 0.0f ? plane->normal : Vector_multiply(-1.0f, plane->normal);
    const Color color = Pigment_type(plane->pigment) == PIGMENT_COLOR
                            ? Pigment_color(plane->pigment)
                            : Plane_imageMapColor;
    return {t, normal, color, 1};
}

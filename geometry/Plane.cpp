#include "geometry/Plane.h"

#include "geometry/Arena.h"

// The plane has no surface coordinates to look an image up with, so an
// image-map pigment shows this grey, the colour of an object without pigment.
static constexpr Color Plane_imageMapColor{127, 127, 127};

Plane Plane_make(Vector normal, Vector point, Pigment pigment, float reflection, float diffuse)
{
    return Plane_makeWithUnitNormal(Vector_normalize(normal), point, pigment, reflection, diffuse);
}

Plane Plane_makeWithUnitNormal(Vector unitNormal, Vector point, Pigment pigment, float reflection, float diffuse)
{
    return {.normal = unitNormal,
            .point = point,
            .pigment = pigment,
            .reflection = reflection,
            .diffuse = diffuse,
            .distanceFromOrigin = Vector_dotProduct(point, unitNormal)};
}

Plane* Plane_create(Vector normal, Vector point, Pigment pigment, float reflection, float diffuse)
{
    return global_sceneArena.create(Plane_make(normal, point, pigment, reflection, diffuse),
                                    "Out of memory creating plane");
}

HitData Plane_rayHitData(const Plane* plane, Ray ray)
{
    return Plane_hitData(plane->normal, plane->distanceFromOrigin, plane->pigment, ray);
}

HitData Plane_hitData(Vector normal, float distanceFromOrigin, const Pigment& pigment, Ray ray)
{
    float t;
    float denom;
    if (!Plane_rayDistance(normal, distanceFromOrigin, ray, &t, &denom))
        return HitData{};
    // Two-sided: the normal faces against the ray.
    const Vector facing = denom < 0.0f ? normal : Vector_multiply(-1.0f, normal);
    const Color color = Pigment_type(pigment) == PIGMENT_COLOR ? Pigment_color(pigment) : Plane_imageMapColor;
    return {t, facing, color, 1};
}

#include "geometry/Sphere.h"

#include <cmath>

#include "geometry/Arena.h"

static constexpr double Sphere_pi = 3.141592653589793;
static constexpr double Sphere_twoPi = 6.283185307179586;

Sphere* Sphere_create(Vector center, float radius, Vector pole, Vector equator, Pigment pigment,
                      float reflection, float diffuse)
{
    const Sphere sphere{.center = center,
                        .radius = radius,
                        .radiusSquared = radius * radius,
                        .pole = Vector_normalize(pole),
                        .equator = Vector_normalize(equator),
                        .pigment = pigment,
                        .reflection = reflection,
                        .diffuse = diffuse};
    return global_sceneArena.create(sphere, "Out of memory creating sphere");
}

// The image wrapped around the sphere: v runs from 0 at the pole to 1 opposite
// it, u from the equator direction round the pole axis. normal is the one the
// hit reports, so a hit from inside takes the texel of the opposite point.
static Color Sphere_imageColor(const Sphere* sphere, Vector normal)
{
    const double cosPhi = -double{Vector_dotProduct(normal, sphere->pole)};
    const float phi = static_cast<float>(std::acos(cosPhi));
    const float v = static_cast<float>(1.0 - phi / Sphere_pi);
    float u = 0.0f;
    if (v != 1.0f && v != 0.0f) {
        float a =
            static_cast<float>(Vector_dotProduct(normal, sphere->equator) / std::sin(double{phi}));
        if (a > 1.0f)
            a = 1.0f;
        if (a < -1.0f)
            a = -1.0f;
        const float theta = static_cast<float>(std::acos(double{a}) / Sphere_twoPi);
        const Vector axis = Vector_crossProduct(sphere->equator, sphere->pole);
        u = Vector_dotProduct(axis, normal) > 0.0f ? theta : 1.0f - theta;
    }
    return Pigment_imageColorAt(sphere->pigment, u, v);
}

HitData Sphere_rayHitData(const Sphere* sphere, Ray ray)
{
    float t;
    const int side = Sphere_rayDistance(sphere->center, sphere->radiusSquared, ray, &t);
    if (side == SPHERE_MISS)
        return HitData{};
    // From inside the normal points into the sphere, towards the origin's side.
    const float normalScale = side == SPHERE_FROM_INSIDE ? -1.0f / sphere->radius : 1.0f / sphere->radius;
    const Vector hitPoint = Vector_add(ray.origin, Vector_multiply(t, ray.direction));
    const Vector normal = Vector_multiply(normalScale, Vector_subtract(hitPoint, sphere->center));

    const Color color = Pigment_type(sphere->pigment) == PIGMENT_COLOR
                            ? Pigment_color(sphere->pigment)
                            : Sphere_imageColor(sphere, normal);
    return {t, normal, color, 1};
}

/*
 * Wraps a sphere, a triangle and a plane in an Object and calls them through the object's own
 * members. The answers must equal those of calling the primitive's hit function directly, for a
 * ray that hits and one that misses.
 */
#include "geometry/Object.h"

#include <gtest/gtest.h>

#include "geometry/GeometryTestSupport.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

namespace {

const Pigment flat = Pigment_createColor({10, 20, 30});

// A hitting and a missing ray for each primitive below.
const Ray towardsZ5{{0.25f, 0.25f, 0}, {0, 0, 1}};
// The three primitives lie at z = 4 or beyond, so a ray leaving z = 0 along -z meets none of them.
const Ray awayFromZ5{{0.25f, 0.25f, 0}, {0, 0, -1}};

// Each kind of object answers exactly as its primitive does for the same ray.
TEST(Object, EachKindDispatchesToItsPrimitive)
{
    // The last two numbers are reflection, then diffuse, the reverse of the order Finish_create
    // takes.
    Sphere* sphere = Sphere_create({0, 0, 6}, 1, {0, 1, 0}, {1, 0, 0}, flat, 0.25f, 0.75f);
    Triangle* triangle =
        Triangle_createFromPoints({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, flat, 0.25f, 0.75f);
    Plane* plane = Plane_create({0, 0, 1}, {0, 0, 4}, flat, 0.25f, 0.75f);
    // The untyped pointer lets one loop serve three types. The function in a row must cast back to
    // the type of that row's primitive.
    struct Case {
        const Object* object;
        int32_t type;
        const void* primitive;
        HitData (*primitiveHit)(const void* primitive, Ray ray);
    };
    const Case cases[] = {
        {Object_createSphere(sphere), OBJECT_SPHERE, sphere,
         [](const void* p, Ray r) { return Sphere_rayHitData(static_cast<const Sphere*>(p), r); }},
        {Object_createTriangle(triangle), OBJECT_TRIANGLE, triangle,
         [](const void* p, Ray r) { return Triangle_rayHitData(static_cast<const Triangle*>(p), r); }},
        {Object_createPlane(plane), OBJECT_PLANE, plane,
         [](const void* p, Ray r) { return Plane_rayHitData(static_cast<const Plane*>(p), r); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Object* object = c.object;
        EXPECT_EQ(object->type, c.type);
        EXPECT_EQ(object->primitive, c.primitive);
        const HitData h = object->hitData(object, towardsZ5);
        // Without this check two misses would also agree, since expectSameHit compares nothing but
        // the flag then.
        EXPECT_EQ(h.hit, 1);
        expectSameHit(h, c.primitiveHit(c.primitive, towardsZ5));
        expectSameHit(object->hitData(object, awayFromZ5), c.primitiveHit(c.primitive, awayFromZ5));
        EXPECT_EQ(object->reflection(object), 0.25f);
        EXPECT_EQ(object->diffuse(object), 0.75f);
    }
}

}  // namespace

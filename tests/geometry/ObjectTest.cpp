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
const Ray awayFromZ5{{0.25f, 0.25f, 0}, {0, 0, -1}};

TEST(Object, SphereObjectDispatchesToTheSphere)
{
    Sphere* sphere = Sphere_create({0, 0, 6}, 1, {0, 1, 0}, {1, 0, 0}, flat, 0.25f, 0.75f);
    const Object* object = Object_createSphere(sphere);
    EXPECT_EQ(object->type, OBJECT_SPHERE);
    EXPECT_EQ(object->primitive, sphere);
    const HitData h = object->hitData(object, towardsZ5);
    EXPECT_EQ(h.hit, 1);
    expectSameHit(h, Sphere_rayHitData(sphere, towardsZ5));
    expectSameHit(object->hitData(object, awayFromZ5), Sphere_rayHitData(sphere, awayFromZ5));
    EXPECT_EQ(object->reflection(object), 0.25f);
    EXPECT_EQ(object->diffuse(object), 0.75f);
}

TEST(Object, TriangleObjectDispatchesToTheTriangle)
{
    Triangle* triangle =
        Triangle_createFromPoints({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, flat, 0.25f, 0.75f);
    const Object* object = Object_createTriangle(triangle);
    EXPECT_EQ(object->type, OBJECT_TRIANGLE);
    EXPECT_EQ(object->primitive, triangle);
    const HitData h = object->hitData(object, towardsZ5);
    EXPECT_EQ(h.hit, 1);
    expectSameHit(h, Triangle_rayHitData(triangle, towardsZ5));
    expectSameHit(object->hitData(object, awayFromZ5), Triangle_rayHitData(triangle, awayFromZ5));
    EXPECT_EQ(object->reflection(object), 0.25f);
    EXPECT_EQ(object->diffuse(object), 0.75f);
}

TEST(Object, PlaneObjectDispatchesToThePlane)
{
    Plane* plane = Plane_create({0, 0, 1}, {0, 0, 4}, flat, 0.25f, 0.75f);
    const Object* object = Object_createPlane(plane);
    EXPECT_EQ(object->type, OBJECT_PLANE);
    EXPECT_EQ(object->primitive, plane);
    const HitData h = object->hitData(object, towardsZ5);
    EXPECT_EQ(h.hit, 1);
    expectSameHit(h, Plane_rayHitData(plane, towardsZ5));
    expectSameHit(object->hitData(object, awayFromZ5), Plane_rayHitData(plane, awayFromZ5));
    EXPECT_EQ(object->reflection(object), 0.25f);
    EXPECT_EQ(object->diffuse(object), 0.75f);
}

TEST(Object, DefaultFinishGivesReflectionZeroAndDiffuseOne)
{
    // What the grammar passes for an object without a finish.
    const Object* objects[] = {
        Object_createSphere(Sphere_create({0, 0, 6}, 1, {0, 1, 0}, {1, 0, 0}, flat, 0.0f, 1.0f)),
        Object_createTriangle(
            Triangle_createFromPoints({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, flat, 0.0f, 1.0f)),
        Object_createPlane(Plane_create({0, 0, 1}, {0, 0, 4}, flat, 0.0f, 1.0f)),
    };
    for (const Object* object : objects) {
        EXPECT_EQ(object->reflection(object), 0.0f);
        EXPECT_EQ(object->diffuse(object), 1.0f);
    }
}

}  // namespace

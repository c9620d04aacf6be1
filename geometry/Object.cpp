#include "geometry/Object.h"

#include "geometry/Arena.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

static const Sphere* Object_sphere(const Object* object)
{
    return static_cast<const Sphere*>(object->primitive);
}

static const Triangle* Object_triangle(const Object* object)
{
    return static_cast<const Triangle*>(object->primitive);
}

static const Plane* Object_plane(const Object* object)
{
    return static_cast<const Plane*>(object->primitive);
}

static HitData Object_sphereHitData(const Object* object, Ray ray)
{
    return Sphere_rayHitData(Object_sphere(object), ray);
}

static float Object_sphereReflection(const Object* object)
{
    return Object_sphere(object)->reflection;
}

static float Object_sphereDiffuse(const Object* object)
{
    return Object_sphere(object)->diffuse;
}

static Bounds Object_sphereBounds(const Object* object)
{
    return Bounds_createFromSphere(Object_sphere(object));
}

static HitData Object_triangleHitData(const Object* object, Ray ray)
{
    return Triangle_rayHitData(Object_triangle(object), ray);
}

static float Object_triangleReflection(const Object* object)
{
    return Object_triangle(object)->reflection;
}

static float Object_triangleDiffuse(const Object* object)
{
    return Object_triangle(object)->diffuse;
}

static Bounds Object_triangleBounds(const Object* object)
{
    return Bounds_createFromTriangle(Object_triangle(object));
}

static HitData Object_planeHitData(const Object* object, Ray ray)
{
    return Plane_rayHitData(Object_plane(object), ray);
}

static float Object_planeReflection(const Object* object)
{
    return Object_plane(object)->reflection;
}

static float Object_planeDiffuse(const Object* object)
{
    return Object_plane(object)->diffuse;
}

static Bounds Object_planeBounds(const Object* object)
{
    return Bounds_createFromPlane(Object_plane(object));
}

static Object* Object_create(const Object& object)
{
    return global_sceneArena.create(object, "Out of memory creating object");
}

Object* Object_createSphere(Sphere* sphere)
{
    return Object_create({OBJECT_SPHERE, Object_sphereHitData, Object_sphereReflection,
                          Object_sphereDiffuse, sphere, Object_sphereBounds});
}

Object* Object_createTriangle(Triangle* triangle)
{
    return Object_create({OBJECT_TRIANGLE, Object_triangleHitData, Object_triangleReflection,
                          Object_triangleDiffuse, triangle, Object_triangleBounds});
}

Object* Object_createPlane(Plane* plane)
{
    return Object_create({OBJECT_PLANE, Object_planeHitData, Object_planeReflection,
                          Object_planeDiffuse, plane, Object_planeBounds});
}

/*
 * Builds the handles through which spheres, triangles and planes are asked for hits, reflection,
 * diffuse and bounds by callers that need not know the kind. Templates stamp out one set of
 * functions per kind; a make function puts their addresses in a record beside the primitive's
 * pointer, and a create function stores that record in the scene arena. The handle only points at
 * the primitive, so the primitive must outlive it.
 */
#include "geometry/Object.h"

#include "geometry/Arena.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

// The operations of the table, for any kind of primitive: each casts the
// object's primitive back to its record and asks the record.
template <typename Primitive>
static const Primitive* Object_primitive(const Object* object)
{
    // The cast is unchecked and type is not consulted: it holds because each make function pairs a
    // primitive with functions stamped for its own kind.
    return static_cast<const Primitive*>(object->primitive);
}

// The primitive's function is a template argument, so it is named directly and the only call
// through a pointer is the one on the handle.
template <typename Primitive, HitData (*rayHitData)(const Primitive*, Ray)>
static HitData Object_hitData(const Object* object, Ray ray)
{
    return rayHitData(Object_primitive<Primitive>(object), ray);
}

template <typename Primitive>
static float Object_reflection(const Object* object)
{
    return Object_primitive<Primitive>(object)->reflection;
}

template <typename Primitive>
static float Object_diffuse(const Object* object)
{
    return Object_primitive<Primitive>(object)->diffuse;
}

template <typename Primitive, Bounds (*primitiveBounds)(const Primitive*)>
static Bounds Object_bounds(const Object* object)
{
    return primitiveBounds(Object_primitive<Primitive>(object));
}

// Each kind's table, one line an operation.
static constexpr auto Object_sphereHitData = Object_hitData<Sphere, Sphere_rayHitData>;
static constexpr auto Object_sphereReflection = Object_reflection<Sphere>;
static constexpr auto Object_sphereDiffuse = Object_diffuse<Sphere>;
static constexpr auto Object_sphereBounds = Object_bounds<Sphere, Bounds_createFromSphere>;

static constexpr auto Object_triangleHitData = Object_hitData<Triangle, Triangle_rayHitData>;
static constexpr auto Object_triangleReflection = Object_reflection<Triangle>;
static constexpr auto Object_triangleDiffuse = Object_diffuse<Triangle>;
static constexpr auto Object_triangleBounds = Object_bounds<Triangle, Bounds_createFromTriangle>;

static constexpr auto Object_planeHitData = Object_hitData<Plane, Plane_rayHitData>;
static constexpr auto Object_planeReflection = Object_reflection<Plane>;
static constexpr auto Object_planeDiffuse = Object_diffuse<Plane>;
static constexpr auto Object_planeBounds = Object_bounds<Plane, Bounds_createFromPlane>;

Object Object_makeSphere(Sphere* sphere)
{
    // Filled by position, in the order of Object's fields. Reflection and diffuse share a
    // signature, so swapping them would still compile.
    return {OBJECT_SPHERE, Object_sphereHitData, Object_sphereReflection, Object_sphereDiffuse, sphere,
            Object_sphereBounds};
}

Object Object_makeTriangle(Triangle* triangle)
{
    return {OBJECT_TRIANGLE, Object_triangleHitData, Object_triangleReflection, Object_triangleDiffuse, triangle,
            Object_triangleBounds};
}

Object Object_makePlane(Plane* plane)
{
    return {OBJECT_PLANE, Object_planeHitData, Object_planeReflection, Object_planeDiffuse, plane,
            Object_planeBounds};
}

static Object* Object_create(const Object& object)
{
    // The arena keeps the record made by value, so both ways of making an object give the same
    // table.
    return global_sceneArena.create(object, "Out of memory creating object");
}

Object* Object_createSphere(Sphere* sphere)
{
    return Object_create(Object_makeSphere(sphere));
}

Object* Object_createTriangle(Triangle* triangle)
{
    return Object_create(Object_makeTriangle(triangle));
}

Object* Object_createPlane(Plane* plane)
{
    return Object_create(Object_makePlane(plane));
}

/*
 * Turns the values read for a sphere, plane or triangle into an Object in two steps: the shape's
 * record is made first, then wrapped. Colour and surface come from the clause's mods; only the
 * camera draws on global_parameters.
 */
#include "scene/SceneClauses.h"

#include "geometry/Finish.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "scene/Baseparse.h"

Object* buildSphere(const SphereClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    return Object_createSphere(Sphere_create(clause.center, clause.radius, clause.options.pole,
                                             clause.options.equator, ObjectMods_pigment(clause.mods),
                                             Finish_reflection(surface), Finish_diffuse(surface)));
}

Object* buildPlane(const PlaneClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    return Object_createPlane(Plane_create(clause.normal, clause.point, ObjectMods_pigment(clause.mods),
                                           Finish_reflection(surface), Finish_diffuse(surface)));
}

Object* buildTriangle(const TriangleClause& clause)
{
    const Finish surface = ObjectMods_finish(clause.mods);
    const Pigment paint = ObjectMods_pigment(clause.mods);
    // With fromEdges, b and c are offsets from corner a, otherwise corners themselves: a = (1,0,0)
    // and b = (0,2,0) put the second corner at (1,2,0) or at (0,2,0).
    Triangle* triangle =
        clause.fromEdges
            ? Triangle_createFromPointAndVectors(clause.a, clause.b, clause.c, paint,
                                                 Finish_reflection(surface), Finish_diffuse(surface))
            : Triangle_createFromPoints(clause.a, clause.b, clause.c, paint, Finish_reflection(surface),
                                        Finish_diffuse(surface));
    return Object_createTriangle(triangle);
}

Camera buildCamera(Vector location, Vector sky, Vector lookAt)
{
    // lookAt goes before sky here, the reverse of this function's own parameters; both are
    // Vectors, so a mix-up would still compile. The view settings are read at this call and must
    // be set by then.
    return Camera_create(location, lookAt, sky, Parameters_zoom(global_parameters),
                         Parameters_worldWidth(global_parameters), Parameters_worldHeight(global_parameters),
                         Parameters_pixelWidth(global_parameters), Parameters_pixelHeight(global_parameters));
}

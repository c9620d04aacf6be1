// What the object items of a scene hold once their closing brace is read,
// and the records their constructors make from them.
#pragma once

#include "geometry/Object.h"
#include "geometry/ObjectMods.h"
#include "geometry/SphereOptions.h"
#include "geometry/Vector.h"
#include "render/Camera.h"

// What the clauses of the object items hold once their closing brace is read.
struct SphereClause {
    Vector center;
    float radius;
    SphereOptions options;
    ObjectMods mods;
};

struct PlaneClause {
    Vector normal;
    Vector point;
    ObjectMods mods;
};

struct TriangleClause {
    bool fromEdges;  // triangle_point: a corner and the two edges from it
    Vector a;
    Vector b;
    Vector c;
    ObjectMods mods;
};

// Each item's constructors, as the scene names them; fatal "0" and out of
// memory as they raise them.
Object* buildSphere(const SphereClause& clause);
Object* buildPlane(const PlaneClause& clause);
Object* buildTriangle(const TriangleClause& clause);
// The camera item, with global_parameters' view settings.
Camera buildCamera(Vector location, Vector sky, Vector lookAt);

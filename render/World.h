// The render-time world: the scene's objects and lights by index, the camera,
// the background and the view frame; and the shading of one ray in it.
#pragma once

#include <cstdint>
#include <memory>

#include "geometry/Arena.h"
#include "geometry/CompactScene.h"
#include "geometry/Color.h"
#include "geometry/LightArray.h"
#include "geometry/ObjectArray.h"
#include "geometry/Ray.h"
#include "geometry/Vector.h"
#include "render/Camera.h"
#include "render/InstructionSet.h"
#include "render/ObjectTable.h"
#include "render/RayCounter.h"
#include "render/ReflectionSkip.h"
#include "render/RenderOptions.h"
#include "render/WideBVH.h"

struct World {
    // Element 0 is the object the scene names last. A World made from a
    // compact scene with a triangle has no records (items is null): table
    // holds what the render reads of them.
    ObjectArray objects;
    LightArray lights;    // element 0 is the light the scene names last
    Camera camera;
    Color background;     // seen by a ray that hits nothing
    Vector viewCorner;    // where the ray of column 0, row 0 aims: the top left corner
    Vector viewRight;     // unit: the column index grows along it
    Vector viewDown;      // unit: the row index grows along it, top of the picture to bottom
    // How the searches run; fixed by World_createWithOptions.
    bool accelerated;               // through bvh; otherwise every object for every ray
    WideBVH bvh;                    // built only when accelerated
    InstructionSet instructionSet;  // the searches' through bvh
    ReflectionSkip reflectionSkip;  // when a settled chain may stop: see World_createWithOptions
    RayCounter* rayCount;
    ObjectTable table;
};

// How a World is built. The defaults are what tracer runs with; the
// straightforward search, which asks every object for every ray and follows
// every reflection ray to the end, is the reference that tests and
// benchmarks compare the accelerated one with. Both give the same bytes.
struct WorldOptions {
    bool accelerated = true;
    // When set, every ray cast (primary, shadow, reflection) adds one to it.
    RayCounter* rayCount = nullptr;
    // Threads building the World (the object array and the hierarchy), the
    // calling one included; the World is the same on any number.
    int threadCount = RenderOptions_default().threadCount;
    // When set, the accelerated searches add the wide nodes they test and the
    // objects they test to it.
    BVHCounts* searchCounts = nullptr;
    // The accelerated searches' instructions; the results are the same with
    // every set this processor runs.
    InstructionSet instructionSet = InstructionSet_best();
    // When set, cleared as soon as the arrays are built, before the hierarchy
    // takes its memory: for a caller whose lists live there and are read by
    // nobody afterwards.
    Arena* releasedLists = nullptr;
};

// Builds the arrays from the lists (the objects stay the lists' owner's) and
// derives the view frame. Fatal "0" when the camera looks nowhere or its sky
// lies along the line of sight.
World* World_create(ObjectList objectList, LightList lightList, Camera camera, Color background);
// The same with options. Accelerated, it builds the hierarchy over the objects
// and decides once (ReflectionSkip_create) when the rest of a reflection chain
// may be left untraced once the chain's colour no longer depends on it; the
// straightforward search never leaves it.
World* World_createWithOptions(ObjectList objectList, LightList lightList, Camera camera, Color background,
                               WorldOptions options);
// The same from a compact scene: the objects' records are made again from it
// while the searches' own are made (an ObjectSource), and it is released
// (left empty) once they are, so that the World keeps no record of them. Always the accelerated search, whatever options say; every colour
// and every fatal error is the one the World of the scene's records gives.
World* World_createFromScene(CompactScene& scene, LightList lightList, Camera camera, Color background,
                             WorldOptions options);
// Releases the arrays, the hierarchy and the record; not the objects or the lists.
void World_free(World* world);

struct WorldDeleter {
    void operator()(World* world) const { World_free(world); }
};
using WorldHandle = std::unique_ptr<World, WorldDeleter>;

// |normal . u| with u the unit direction from point + 0.001 normal towards from.
// Fatal "0" when from is that offset point.
float World_shade(Vector from, Vector point, Vector normal);

// The colour seen along ray: direct light from every visible light, plus the
// mirror direction while reflectionDepth (>= 0) allows; quick lights every
// surface from the ray's origin instead. Any depth runs in bounded memory.
Color World_colorAtHitPoint(const World* world, Ray ray, int32_t reflectionDepth, int quick);

// The most rays World_colorsAtHitPoints takes at once.
inline constexpr int World_raysTogether = WideBVH_packetWidth;

// colors[r] = World_colorAtHitPoint(world, rays[r], reflectionDepth, quick)
// for r below count (1 to World_raysTogether), the rays' searches of each
// level made together. A fatal error is one of the rays', but not
// necessarily the one that tracing them one by one in order meets first: a
// caller that needs that order traces the rays again one at a time.
void World_colorsAtHitPoints(const World* world, const Ray* rays, int count, int32_t reflectionDepth, int quick,
                             Color* colors);

// What ends the shading of a ray with the fatal "0", found without shading:
// the chain of rays World_colorAtHitPoint follows (the same nearest hits,
// offset points and mirrored directions), every direction it normalises
// tested as it tests it, in the same order, up to where the World's skip
// shows that the chain has left the scene for good.
struct ShadingFailure {
    enum Kind {
        NONE,             // the ray is shaded to its end
        LIGHT_AT_OFFSET,  // a light lies at the offset point of a hit: the shadow ray has no direction
        EYE_AT_OFFSET,    // quick: the ray's origin lies at the offset point of its hit
        MIRROR_VANISHES,  // the mirrored direction at a hit has length 0
    } kind = NONE;
    int32_t level = 0;               // 0 for the ray given, 1 for its reflection, ...
    const Object* object = nullptr;  // the object hit at that level; null for a compact World's triangle
    int32_t light = -1;              // LIGHT_AT_OFFSET: the light's index in the World's lights
};
ShadingFailure World_shadingFailure(const World* world, Ray ray, int32_t reflectionDepth, int quick);

// Whether ray hits a surface and some light reaches it there: not occluded
// and with a shading term above 0. Fatal "0" where the shading would end so.
enum class FirstHitLight { MISS, IN_SHADOW, LIT };
FirstHitLight World_firstHitLight(const World* world, Ray ray);

#include "render/World.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "render/ColorArithmetic.h"
#include "render/MirrorChain.h"

namespace {

// Secondary rays and light directions start this far off the surface, along
// its normal, so that the surface neither shadows nor reflects itself.
constexpr float surfaceOffset = 0.001f;

Vector offsetPoint(Vector point, Vector normal)
{
    return Vector_add(point, Vector_multiply(surfaceOffset, normal));
}

// P = origin + distance x direction, each component as distance x direction + origin.
Vector hitPoint(Ray ray, const HitData& hit)
{
    return Vector_add(Vector_multiply(hit.distance, ray.direction), ray.origin);
}

// direction - 2 (N . direction) N, not normalised: the reflection ray's direction.
Vector mirrored(Vector direction, Vector N)
{
    const float k = Vector_dotProduct(N, direction);
    return Vector_subtract(direction, Vector_multiply(2.0f * k, N));
}

// The zero test of Vector_normalize: what ends the run with "0".
bool normalizeFails(Vector v)
{
    return Vector_length(v) == 0.0f;
}

struct NearestHit {
    HitData hit;
    int32_t index;         // -1 on a miss
    const Object* object;  // its records; null on a miss and for a triangle of a compact World
};

void countRay(const World* world)
{
    if (world->rayCount != nullptr)
        world->rayCount->add();
}

// The object's records where the World keeps them: every object's, or in a
// World made from a compact scene a sphere's or a plane's; else null.
const Object* objectRecords(const World* world, int32_t index)
{
    if (world->table.count == 0)
        return world->objects.items[index];
    return ObjectTable_records(world->table, index);
}

// The object's own hitData for ray: from its records, or from the table.
HitData objectHitData(const World* world, int32_t index, const Object* object, Ray ray)
{
    if (object != nullptr)
        return object->hitData(object, ray);
    return ObjectTable_triangleHitData(world->table, world->bvh, index, ray);
}

// The object's whole hit for ray, as its nearest hit.
NearestHit nearestOf(const World* world, int32_t index, Ray ray)
{
    const Object* object = objectRecords(world, index);
    return {objectHitData(world, index, object, ray), index, object};
}

// A hit without records is a triangle of the table: its finish is its material's.
float reflectionOf(const World* world, const NearestHit& nearest)
{
    if (nearest.object != nullptr)
        return nearest.object->reflection(nearest.object);
    return ObjectTable_material(world->table, nearest.index).reflection;
}

float diffuseOf(const World* world, const NearestHit& nearest)
{
    if (nearest.object != nullptr)
        return nearest.object->diffuse(nearest.object);
    return ObjectTable_material(world->table, nearest.index).diffuse;
}

// Asks for what objectHitData reads, in two stages: 0, then 1 once 0 has come.
void prefetchHitData(const World* world, int32_t index, int stage)
{
    if (world->table.count != 0) {
        if (stage == 0)
            ObjectTable_prefetch(world->table, index);
    } else if (stage == 0)
        __builtin_prefetch(world->objects.items[index]);
    else
        __builtin_prefetch(world->objects.items[index]->primitive);
}

// The smallest distance; on equal distances the lower index keeps the hit.
// Through the hierarchy where the World has one and it takes the ray;
// otherwise every object is asked.
NearestHit nearestHit(const World* world, Ray ray)
{
    countRay(world);
    if (world->accelerated && BVH_acceptsRay(ray)) {
        const int32_t index = WideBVH_nearestIndex(&world->bvh, ray, world->instructionSet);
        // The whole hit only for the winner.
        return index >= 0 ? nearestOf(world, index, ray) : NearestHit{{}, -1, nullptr};
    }
    NearestHit nearest{{}, -1, nullptr};
    float best = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < world->objects.count; i++) {
        const NearestHit h = nearestOf(world, i, ray);
        if (h.hit.hit != 0 && h.hit.distance < best) {
            nearest = h;
            best = h.hit.distance;
        }
    }
    return nearest;
}

// True when some object crosses the shadow ray closer than lightDistance; the
// first one found ends the search. The hierarchy is used as in nearestHit.
bool isOccluded(const World* world, Ray shadowRay, float lightDistance)
{
    countRay(world);
    if (world->accelerated && BVH_acceptsRay(shadowRay))
        return WideBVH_isOccluded(&world->bvh, shadowRay, lightDistance, world->instructionSet) != 0;
    for (int32_t k = 0; k < world->objects.count; k++) {
        const HitData h = objectHitData(world, k, objectRecords(world, k), shadowRay);
        if (h.hit != 0 && h.distance < lightDistance)
            return true;
    }
    return false;
}

// The nearest hits of rays[r] for each r of `which` into hits[r]. The rays
// the hierarchy takes go through it together, the others alone; each ray's
// hit is the one nearestHit finds for it.
template <int Width>
void nearestHits(const World* world, const Ray* rays, unsigned which, NearestHit* hits)
{
    Ray packet[Width];
    int of[Width];
    int count = 0;
    for (unsigned left = which; left != 0; left &= left - 1) {
        const int r = __builtin_ctz(left);
        if (Width > 1 && world->accelerated && BVH_acceptsRay(rays[r])) {
            packet[count] = rays[r];
            of[count++] = r;
        } else {
            hits[r] = nearestHit(world, rays[r]);
        }
    }
    if (count == 1)
        hits[of[0]] = nearestHit(world, packet[0]);
    if (count <= 1)
        return;
    int32_t indices[Width];
    WideBVH_nearestIndices(&world->bvh, packet, count, indices, world->instructionSet);
    // The winners' records lie apart in memory: what each one's hit reads is
    // asked for in two stages for all the rays at once, so that their
    // fetches overlap before the first hit waits on them.
    for (int stage = 0; stage < 2; ++stage)
        for (int k = 0; k < count; ++k)
            if (indices[k] >= 0)
                prefetchHitData(world, indices[k], stage);
    for (int k = 0; k < count; ++k) {
        countRay(world);
        NearestHit& hit = hits[of[k]];
        hit.index = indices[k];
        if (hit.index < 0) {
            hit.object = nullptr;
            continue;
        }
        hit.object = objectRecords(world, hit.index);
        // Each call returns straight into the hit: through one temporary the
        // copy would wait on the callee's stores.
        if (hit.object != nullptr)
            hit.hit = hit.object->hitData(hit.object, packet[k]);
        else
            hit.hit = ObjectTable_triangleHitData(world->table, world->bvh, hit.index, packet[k]);
    }
}

// The rays r of `which` that some object crosses closer than limits[r], as
// bits, each as isOccluded finds it; the rays the hierarchy takes go through
// it together.
template <int Width>
unsigned occludedRays(const World* world, const Ray* rays, const float* limits, unsigned which)
{
    Ray packet[Width];
    float packetLimits[Width];
    int of[Width];
    int count = 0;
    unsigned occluded = 0;
    for (unsigned left = which; left != 0; left &= left - 1) {
        const int r = __builtin_ctz(left);
        if (Width > 1 && world->accelerated && BVH_acceptsRay(rays[r])) {
            packet[count] = rays[r];
            packetLimits[count] = limits[r];
            of[count++] = r;
        } else if (isOccluded(world, rays[r], limits[r])) {
            occluded |= 1u << r;
        }
    }
    if (count == 1 && isOccluded(world, packet[0], packetLimits[0]))
        occluded |= 1u << of[0];
    if (count <= 1)
        return occluded;
    const unsigned found = WideBVH_occludedRays(&world->bvh, packet, packetLimits, count, world->instructionSet);
    for (int k = 0; k < count; ++k) {
        countRay(world);
        if ((found >> k & 1) != 0)
            occluded |= 1u << of[k];
    }
    return occluded;
}

// Where one level of each ray's chain stands: its hit point P with normal N,
// the offset point S = P + 0.001 N that its secondary rays start from, and
// the sum of the shading terms of the lights it sees.
template <int Width>
struct Level {
    Vector P[Width];
    Vector N[Width];
    Vector S[Width];
    float accumulator[Width];
};

// The sum of the shading terms of the lights that each ray r of `active`
// sees from its hit point, for the rays of `lit`; for the others only the
// shadow rays' directions are made, for their fatal "0", and nothing is
// searched. The shadow rays of one light are searched together.
template <int Width>
void directLight(const World* world, Level<Width>& level, unsigned active, unsigned lit)
{
    for (unsigned left = active; left != 0; left &= left - 1)
        level.accumulator[__builtin_ctz(left)] = 0.0f;
    for (int32_t j = 0; j < world->lights.count; j++) {
        const Vector Lj = world->lights.items[j];
        Ray shadowRays[Width];
        float lightDistances[Width]{};
        for (unsigned left = active; left != 0; left &= left - 1) {
            const int r = __builtin_ctz(left);
            shadowRays[r] = {level.S[r], Vector_normalize(Vector_subtract(Lj, level.S[r]))};
            if ((lit >> r & 1) != 0)
                lightDistances[r] = Vector_length(Vector_subtract(Lj, level.P[r]));
        }
        const unsigned seen = lit & ~occludedRays<Width>(world, shadowRays, lightDistances, lit);
        // The shadow ray starts where World_shade(Lj, P, N) measures from and
        // aims where it aims: its direction is that term's unit vector.
        for (unsigned left = seen; left != 0; left &= left - 1) {
            const int r = __builtin_ctz(left);
            level.accumulator[r] += std::fabs(Vector_dotProduct(level.N[r], shadowRays[r].direction));
        }
    }
}

// Follows each ray's chain of reflection rays as a loop, the rays of the
// chains level by level together: each level is lit, then its reflection ray
// becomes the next level's ray, until a ray misses, the depth runs out, or
// quick mode ends it at the first hit. Each ray's colour is the one it has
// alone.
template <int Width>
void colorsAtHitPoints(const World* world, Ray* rays, int count, int32_t reflectionDepth, int quick, Color* colors)
{
    MirrorChain chains[Width];
    unsigned active = (1u << count) - 1;
    // Ends ray r's chain with its colour; the rays still to follow, as bits, lose it.
    const auto resolve = [&](int r, Color innermost) {
        colors[r] = chains[r].resolve(innermost);
        return ~(1u << r);
    };
    for (int32_t depth = reflectionDepth; active != 0; depth--) {
        NearestHit nearest[Width];
        nearestHits<Width>(world, rays, active, nearest);
        Level<Width> level{};
        unsigned lit = 0;
        for (unsigned left = active; left != 0; left &= left - 1) {
            const int r = __builtin_ctz(left);
            if (nearest[r].index < 0) {
                active &= resolve(r, world->background);
                continue;
            }
            const Vector P = hitPoint(rays[r], nearest[r].hit);
            const Vector N = nearest[r].hit.normal;
            if (quick) {
                active &= resolve(r, Color_scale(nearest[r].hit.color, World_shade(rays[r].origin, P, N)));
                continue;
            }
            level.P[r] = P;
            level.N[r] = N;
            level.S[r] = offsetPoint(P, N);
            // A settled chain's colour no longer depends on this level's light
            // or coefficients: where the rest of the chain is still traced
            // (for its fatal "0"), the accelerated search leaves the level unlit.
            if (!(world->accelerated && chains[r].isSettled()))
                lit |= 1u << r;
        }
        directLight<Width>(world, level, active, lit);

        for (unsigned left = active; left != 0; left &= left - 1) {
            const int r = __builtin_ctz(left);
            if ((lit >> r & 1) != 0) {
                const float d = diffuseOf(world, nearest[r]);
                const Color B = Color_scale(nearest[r].hit.color, d * level.accumulator[r]);
                if (depth == 0) {
                    active &= resolve(r, B);
                    continue;
                }
                chains[r].push({reflectionOf(world, nearest[r]), B});
            } else if (depth == 0) {
                // Settled: the chain's one colour, whatever is passed in.
                active &= resolve(r, world->background);
                continue;
            }

            rays[r] = {level.S[r], Vector_normalize(mirrored(rays[r].direction, level.N[r]))};
            if (chains[r].isSettled() && ReflectionSkip_allowsStop(world->reflectionSkip, rays[r]))
                active &= resolve(r, world->background);
        }
    }
}

}  // namespace

World* World_create(ObjectList objectList, LightList lightList, Camera camera, Color background)
{
    return World_createWithOptions(objectList, lightList, camera, background, WorldOptions{});
}

namespace {

// The view frame from the camera. Fatal "0" when the camera looks nowhere or
// its sky lies along the line of sight.
void World_setViewFrame(World& world, Camera camera)
{
    const Vector forward = Vector_normalize(Vector_subtract(camera.lookAt, camera.location));
    world.viewRight = Vector_normalize(Vector_crossProduct(camera.sky, forward));
    world.viewDown = Vector_normalize(Vector_crossProduct(world.viewRight, forward));

    const float halfWidth = camera.worldWidth * 0.5f;
    const float halfHeight = camera.worldHeight * 0.5f;
    const Vector right = world.viewRight;
    const Vector down = world.viewDown;
    world.viewCorner = {
        (camera.zoom * forward.x - (halfWidth * right.x + halfHeight * down.x)) + camera.location.x,
        (camera.zoom * forward.y - (halfWidth * right.y + halfHeight * down.y)) + camera.location.y,
        (camera.zoom * forward.z - (halfWidth * right.z + halfHeight * down.z)) + camera.location.z};
}

// Once the lights and the objects are in: the lists' memory released, the
// camera, the background, the view frame and how the searches run.
void World_setAllButSearches(World& world, Camera camera, Color background, const WorldOptions& options,
                             bool accelerated)
{
    if (options.releasedLists != nullptr)
        options.releasedLists->clear();
    world.camera = camera;
    world.background = background;
    World_setViewFrame(world, camera);
    world.accelerated = accelerated;
    world.rayCount = options.rayCount;
    world.instructionSet = options.instructionSet;
}

// The hierarchy over objects and the decision when a settled chain may stop.
void World_buildSearches(World& world, const ObjectSource& objects, const WorldOptions& options, TaskPool& pool)
{
    BoundsArray bounds = BVH_objectBounds(objects, pool);
    world.reflectionSkip =
        ReflectionSkip_create(bounds.get(), objects.count(), world.lights, world.camera.location, pool);
    world.bvh = WideBVH_createFromBVH(BVH_create(objects, std::move(bounds), pool), objects, pool);
    world.bvh.counts = options.searchCounts;
}

// A scene of spheres and planes alone is kept by its own records: the World
// reads them through its array, as a World of records does, a step less for
// every hit than through the table. False when the scene has a triangle.
bool World_keepRecordsOf(World& world, const CompactScene& scene)
{
    std::size_t recordCount = 0;
    for (const CompactSegment& segment : scene.segments)
        recordCount += segment.records.size();
    if (recordCount != static_cast<std::size_t>(world.objects.count))
        return false;
    world.objects = ObjectArray_create(world.objects.count);
    // Index 0 is the scene's last object. The render only reads the records.
    int32_t index = world.objects.count;
    for (const CompactSegment& segment : scene.segments)
        for (const Object* object : segment.records)
            world.objects.items[--index] = const_cast<Object*>(object);
    return true;
}

}  // namespace

World* World_createWithOptions(ObjectList objectList, LightList lightList, Camera camera, Color background,
                               WorldOptions options)
{
    WorldHandle world(new World{});
    TaskPool pool(options.threadCount);
    world->lights = LightArray_createFromList(lightList);
    world->objects = ObjectArray_createFromList(objectList, pool);
    World_setAllButSearches(*world, camera, background, options, options.accelerated);
    if (options.accelerated)
        World_buildSearches(*world, world->objects, options, pool);
    return world.release();
}

World* World_createFromScene(CompactScene& scene, LightList lightList, Camera camera, Color background,
                             WorldOptions options)
{
    WorldHandle world(new World{});
    TaskPool pool(options.threadCount);
    world->lights = LightArray_createFromList(lightList);
    {
        const ObjectSource objects(scene);
        world->objects = {objects.count(), nullptr};
        World_setAllButSearches(*world, camera, background, options, true);
        World_buildSearches(*world, objects, options, pool);
        if (!World_keepRecordsOf(*world, scene))
            ObjectTable_create(world->table, scene, world->bvh, pool);
    }
    CompactScene_release(scene, pool);
    return world.release();
}

void World_free(World* world)
{
    if (world == nullptr)
        return;
    LightArray_destroy(world->lights);
    ObjectArray_destroy(world->objects);
    WideBVH_destroy(world->bvh);
    ObjectTable_destroy(world->table);
    delete world;
}

float World_shade(Vector from, Vector point, Vector normal)
{
    const Vector S = offsetPoint(point, normal);
    const Vector u = Vector_normalize(Vector_subtract(from, S));
    return std::fabs(Vector_dotProduct(normal, u));
}

Color World_colorAtHitPoint(const World* world, Ray ray, int32_t reflectionDepth, int quick)
{
    Color color;
    colorsAtHitPoints<1>(world, &ray, 1, reflectionDepth, quick, &color);
    return color;
}

void World_colorsAtHitPoints(const World* world, const Ray* rays, int count, int32_t reflectionDepth, int quick,
                             Color* colors)
{
    Ray chainRays[World_raysTogether];
    std::copy(rays, rays + count, chainRays);
    colorsAtHitPoints<World_raysTogether>(world, chainRays, count, reflectionDepth, quick, colors);
}

ShadingFailure World_shadingFailure(const World* world, Ray ray, int32_t reflectionDepth, int quick)
{
    for (int32_t level = 0;; level++) {
        const NearestHit nearest = nearestHit(world, ray);
        if (nearest.index < 0)
            return {};
        const Object* object = nearest.object;
        const Vector P = hitPoint(ray, nearest.hit);
        const Vector N = nearest.hit.normal;
        const Vector S = offsetPoint(P, N);
        if (quick) {
            if (normalizeFails(Vector_subtract(ray.origin, S)))
                return {ShadingFailure::EYE_AT_OFFSET, level, object, -1};
            return {};
        }
        for (int32_t j = 0; j < world->lights.count; j++)
            if (normalizeFails(Vector_subtract(world->lights.items[j], S)))
                return {ShadingFailure::LIGHT_AT_OFFSET, level, object, j};
        if (level == reflectionDepth)
            return {};
        const Vector r = mirrored(ray.direction, N);
        if (normalizeFails(r))
            return {ShadingFailure::MIRROR_VANISHES, level, object, -1};
        ray = {S, Vector_normalize(r)};
        // Nothing fails once the chain has left the scene for good.
        if (world->reflectionSkip.farField && ReflectionSkip_hasLeft(world->reflectionSkip, ray))
            return {};
    }
}

FirstHitLight World_firstHitLight(const World* world, Ray ray)
{
    const NearestHit nearest = nearestHit(world, ray);
    if (nearest.index < 0)
        return FirstHitLight::MISS;
    const Vector P = hitPoint(ray, nearest.hit);
    const Vector N = nearest.hit.normal;
    Level<1> level{{P}, {N}, {offsetPoint(P, N)}, {}};
    directLight<1>(world, level, 1, 1);
    return level.accumulator[0] > 0.0f ? FirstHitLight::LIT : FirstHitLight::IN_SHADOW;
}

#include "render/World.h"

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
    const Object* object;  // null on a miss
};

void countRay(const World* world)
{
    if (world->rayCount != nullptr)
        world->rayCount->add();
}

// The smallest distance; on equal distances the lower index keeps the hit.
// Through the hierarchy where the World has one and it takes the ray;
// otherwise every object is asked.
NearestHit nearestHit(const World* world, Ray ray)
{
    countRay(world);
    NearestHit nearest{{}, nullptr};
    if (world->accelerated && BVH_acceptsRay(ray)) {
        const int32_t index = WideBVH_nearestHit(&world->bvh, world->objects, ray, &nearest.hit, world->instructionSet);
        if (index >= 0)
            nearest.object = world->objects.items[index];
        return nearest;
    }
    float best = std::numeric_limits<float>::infinity();
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        const HitData h = object->hitData(object, ray);
        if (h.hit != 0 && h.distance < best) {
            nearest = {h, object};
            best = h.distance;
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
        const Object* object = world->objects.items[k];
        const HitData h = object->hitData(object, shadowRay);
        if (h.hit != 0 && h.distance < lightDistance)
            return true;
    }
    return false;
}

// Sum of the shading terms of the lights that P sees. Unless wanted, only the
// shadow rays' directions are made, for their fatal "0", and nothing is searched.
float directLight(const World* world, Vector P, Vector N, bool wanted)
{
    const Vector S = offsetPoint(P, N);
    float accumulator = 0.0f;
    for (int32_t j = 0; j < world->lights.count; j++) {
        const Vector Lj = world->lights.items[j];
        const Ray shadowRay{S, Vector_normalize(Vector_subtract(Lj, S))};
        // The shadow ray starts where World_shade(Lj, P, N) measures from and
        // aims where it aims: its direction is that term's unit vector.
        if (wanted && !isOccluded(world, shadowRay, Vector_length(Vector_subtract(Lj, P))))
            accumulator += std::fabs(Vector_dotProduct(N, shadowRay.direction));
    }
    return accumulator;
}

}  // namespace

World* World_create(ObjectList objectList, LightList lightList, Camera camera, Color background)
{
    return World_createWithOptions(objectList, lightList, camera, background, WorldOptions{});
}

World* World_createWithOptions(ObjectList objectList, LightList lightList, Camera camera, Color background,
                               WorldOptions options)
{
    WorldHandle world(new World{});
    TaskPool pool(options.threadCount);
    world->camera = camera;
    world->lights = LightArray_createFromList(lightList);
    world->objects = ObjectArray_createFromList(objectList, pool);
    if (options.releasedLists != nullptr)
        options.releasedLists->clear();
    world->background = background;

    const Vector forward = Vector_normalize(Vector_subtract(camera.lookAt, camera.location));
    world->viewRight = Vector_normalize(Vector_crossProduct(camera.sky, forward));
    world->viewDown = Vector_normalize(Vector_crossProduct(world->viewRight, forward));

    const float halfWidth = camera.worldWidth * 0.5f;
    const float halfHeight = camera.worldHeight * 0.5f;
    const Vector right = world->viewRight;
    const Vector down = world->viewDown;
    world->viewCorner = {
        (camera.zoom * forward.x - (halfWidth * right.x + halfHeight * down.x)) + camera.location.x,
        (camera.zoom * forward.y - (halfWidth * right.y + halfHeight * down.y)) + camera.location.y,
        (camera.zoom * forward.z - (halfWidth * right.z + halfHeight * down.z)) + camera.location.z};

    world->accelerated = options.accelerated;
    world->rayCount = options.rayCount;
    world->instructionSet = options.instructionSet;
    if (options.accelerated) {
        BoundsArray bounds = BVH_objectBounds(world->objects, pool);
        world->reflectionSkip =
            ReflectionSkip_create(bounds.get(), world->objects.count, world->lights, world->camera.location, pool);
        world->bvh = WideBVH_createFromBVH(BVH_create(world->objects, std::move(bounds), pool), world->objects, pool);
        world->bvh.counts = options.searchCounts;
    }
    return world.release();
}

void World_free(World* world)
{
    if (world == nullptr)
        return;
    LightArray_destroy(world->lights);
    ObjectArray_destroy(world->objects);
    WideBVH_destroy(world->bvh);
    delete world;
}

float World_shade(Vector from, Vector point, Vector normal)
{
    const Vector S = offsetPoint(point, normal);
    const Vector u = Vector_normalize(Vector_subtract(from, S));
    return std::fabs(Vector_dotProduct(normal, u));
}

// Follows the chain of reflection rays as a loop: each level is lit, then its
// reflection ray becomes the next level's ray, until a ray misses, the depth
// runs out, or quick mode ends it at the first hit.
Color World_colorAtHitPoint(const World* world, Ray ray, int32_t reflectionDepth, int quick)
{
    MirrorChain chain;
    for (int32_t depth = reflectionDepth;; depth--) {
        const NearestHit nearest = nearestHit(world, ray);
        if (nearest.object == nullptr)
            return chain.resolve(world->background);

        const Vector P = hitPoint(ray, nearest.hit);
        const Vector N = nearest.hit.normal;
        const Color Cs = nearest.hit.color;
        if (quick)
            return chain.resolve(Color_scale(Cs, World_shade(ray.origin, P, N)));

        // A settled chain's colour no longer depends on this level's light or
        // coefficients: where the rest of the chain is still traced (for its
        // fatal "0"), the accelerated search leaves the level unlit.
        const bool lit = !(world->accelerated && chain.isSettled());
        const float accumulator = directLight(world, P, N, lit);
        if (lit) {
            const float d = nearest.object->diffuse(nearest.object);
            const Color B = Color_scale(Cs, d * accumulator);
            if (depth == 0)
                return chain.resolve(B);
            chain.push({nearest.object->reflection(nearest.object), B});
        } else if (depth == 0) {
            // Settled: the chain's one colour, whatever is passed in.
            return chain.resolve(world->background);
        }

        ray = {offsetPoint(P, N), Vector_normalize(mirrored(ray.direction, N))};
        if (chain.isSettled() && ReflectionSkip_allowsStop(world->reflectionSkip, ray))
            return chain.resolve(world->background);
    }
}

ShadingFailure World_shadingFailure(const World* world, Ray ray, int32_t reflectionDepth, int quick)
{
    for (int32_t level = 0;; level++) {
        const NearestHit nearest = nearestHit(world, ray);
        if (nearest.object == nullptr)
            return {};
        const Vector P = hitPoint(ray, nearest.hit);
        const Vector N = nearest.hit.normal;
        const Vector S = offsetPoint(P, N);
        if (quick) {
            if (normalizeFails(Vector_subtract(ray.origin, S)))
                return {ShadingFailure::EYE_AT_OFFSET, level, nearest.object, -1};
            return {};
        }
        for (int32_t j = 0; j < world->lights.count; j++)
            if (normalizeFails(Vector_subtract(world->lights.items[j], S)))
                return {ShadingFailure::LIGHT_AT_OFFSET, level, nearest.object, j};
        if (level == reflectionDepth)
            return {};
        const Vector r = mirrored(ray.direction, N);
        if (normalizeFails(r))
            return {ShadingFailure::MIRROR_VANISHES, level, nearest.object, -1};
        ray = {S, Vector_normalize(r)};
        // Nothing fails once the chain has left the scene for good.
        if (world->reflectionSkip.farField && ReflectionSkip_hasLeft(world->reflectionSkip, ray))
            return {};
    }
}

FirstHitLight World_firstHitLight(const World* world, Ray ray)
{
    const NearestHit nearest = nearestHit(world, ray);
    if (nearest.object == nullptr)
        return FirstHitLight::MISS;
    return directLight(world, hitPoint(ray, nearest.hit), nearest.hit.normal, true) > 0.0f ? FirstHitLight::LIT
                                                                                              : FirstHitLight::IN_SHADOW;
}

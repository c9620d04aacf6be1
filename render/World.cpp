#include "render/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/Bounds.h"

namespace {

// Secondary rays and light directions start this far off the surface, along
// its normal, so that the surface neither shadows nor reflects itself.
constexpr float surfaceOffset = 0.001f;

Vector offsetPoint(Vector point, Vector normal)
{
    return Vector_add(point, Vector_multiply(surfaceOffset, normal));
}

// Channel times factor, with the product in double, truncated toward zero and
// saturated at 255. A negative or NaN factor gives 0.
unsigned char scaleChannel(unsigned char channel, float factor)
{
    const double x = static_cast<double>(factor) * channel;
    if (!(x > 0.0))
        return 0;
    if (x >= 255.0)
        return 255;
    return static_cast<unsigned char>(x);
}

Color scaleColor(Color color, float factor)
{
    return {scaleChannel(color.red, factor), scaleChannel(color.green, factor),
            scaleChannel(color.blue, factor)};
}

unsigned char saturatedSum(unsigned char a, unsigned char b)
{
    const int sum = a + b;
    return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

struct NearestHit {
    HitData hit;
    const Object* object;  // null on a miss
};

void countRay(const World* world)
{
    if (world->rayCount != nullptr)
        world->rayCount->fetch_add(1, std::memory_order_relaxed);
}

// The smallest distance; on equal distances the lower index keeps the hit.
// Straightforward, every object is asked.
NearestHit nearestHit(const World* world, Ray ray)
{
    countRay(world);
    NearestHit nearest{{}, nullptr};
    if (world->accelerated && BVH_acceptsRay(ray)) {
        const int32_t index = BVH_nearestHit(&world->bvh, world->objects, ray, &nearest.hit);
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
// first one found ends the search.
bool isOccluded(const World* world, Ray shadowRay, float lightDistance)
{
    countRay(world);
    if (world->accelerated && BVH_acceptsRay(shadowRay))
        return BVH_isOccluded(&world->bvh, world->objects, shadowRay, lightDistance) != 0;
    for (int32_t k = 0; k < world->objects.count; k++) {
        const Object* object = world->objects.items[k];
        const HitData h = object->hitData(object, shadowRay);
        if (h.hit != 0 && h.distance < lightDistance)
            return true;
    }
    return false;
}

// Sum of the shading terms of the lights that P sees.
float directLight(const World* world, Vector P, Vector N)
{
    const Vector S = offsetPoint(P, N);
    float accumulator = 0.0f;
    for (int32_t j = 0; j < world->lights.count; j++) {
        const Vector Lj = world->lights.items[j];
        const Ray shadowRay{S, Vector_normalize(Vector_subtract(Lj, S))};
        if (!isOccluded(world, shadowRay, Vector_length(Vector_subtract(Lj, P))))
            accumulator += World_shade(Lj, P, N);
    }
    return accumulator;
}

// One level of a reflection chain. The colour it shows, given the colour x its
// reflection ray brings back, is min(255, x scaled by reflection + diffuseColor)
// per channel.
struct MirrorLevel {
    float reflection;
    Color diffuseColor;
};

Color applyLevel(MirrorLevel level, Color reflected)
{
    const Color A = scaleColor(reflected, level.reflection);
    const Color B = level.diffuseColor;
    return {saturatedSum(A.red, B.red), saturatedSum(A.green, B.green),
            saturatedSum(A.blue, B.blue)};
}

// The levels of one reflection chain, outermost first, kept so that the final
// colour comes out exactly as nested evaluation would give it. A chain longer
// than the buffer is folded, from the outermost side, into a lookup table per
// channel that maps the colour coming back into the buffered levels to the
// colour of the whole chain, so memory stays bounded at any depth.
class MirrorChain {
public:
    void push(MirrorLevel level)
    {
        // Skipped: any level once the outer levels give one colour whatever
        // comes back, and a level that passes every colour through unchanged.
        if (settled_ || isIdentity(level))
            return;
        // A level that scales every colour to 0 shows its diffuse colour alone.
        if (scaleChannel(255, level.reflection) == 0) {
            settle(resolve(level.diffuseColor));
            return;
        }
        // Full mirrors in a row only add their diffuse colours, saturating.
        if (level.reflection == 1.0f && count_ > 0 && levels_[count_ - 1].reflection == 1.0f) {
            MirrorLevel& outer = levels_[count_ - 1];
            outer.diffuseColor = applyLevel(level, outer.diffuseColor);
            return;
        }
        if (count_ == capacity)
            fold();
        levels_[count_++] = level;
    }

    // Whether the chain's colour no longer depends on what comes back.
    bool isSettled() const { return settled_; }

    Color resolve(Color innermost) const
    {
        Color color = innermost;
        for (int i = count_ - 1; i >= 0; i--)
            color = applyLevel(levels_[i], color);
        if (folded_)
            color = {outer_[0][color.red], outer_[1][color.green], outer_[2][color.blue]};
        return color;
    }

private:
    static constexpr int capacity = 64;

    static bool isIdentity(MirrorLevel level)
    {
        return level.reflection == 1.0f && level.diffuseColor == Color{0, 0, 0};
    }

    static bool isConstant(const unsigned char (&table)[256])
    {
        for (unsigned char entry : table)
            if (entry != table[0])
                return false;
        return true;
    }

    void fold()
    {
        unsigned char table[3][256];
        for (int value = 0; value < 256; value++) {
            const auto v = static_cast<unsigned char>(value);
            const Color through = resolve({v, v, v});
            table[0][value] = through.red;
            table[1][value] = through.green;
            table[2][value] = through.blue;
        }
        std::memcpy(outer_, table, sizeof outer_);
        folded_ = true;
        settled_ = isConstant(outer_[0]) && isConstant(outer_[1]) && isConstant(outer_[2]);
        count_ = 0;
    }

    void settle(Color color)
    {
        std::memset(outer_[0], color.red, 256);
        std::memset(outer_[1], color.green, 256);
        std::memset(outer_[2], color.blue, 256);
        folded_ = true;
        settled_ = true;
        count_ = 0;
    }

    MirrorLevel levels_[capacity];
    int count_ = 0;
    bool folded_ = false;
    bool settled_ = false;
    unsigned char outer_[3][256];
};

// Rays starting farther than this many radii from a sphere's centre can meet
// it with a normal, (P - C) / radius, far from unit length: the rounding of
// the hit point grows with the square of that distance (at 1000 radii it
// takes the length 25% off).
constexpr double maxSphereDistance = 300.0;

bool hasSpheres(const World* world)
{
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        if (object->bounds(object).normalGrowth != 0.0f)
            return true;
    }
    return false;
}

// The rest of a reflection chain can end the run through the fatal "0" of a
// light lying exactly at an offset point S = P + 0.001 N of some hit P, or of
// a mirrored direction of length 0, which takes a normal of length near
// sqrt(1/2) (planes and triangles have unit normals; a sphere's stays near
// unit length while the rays start within maxSphereDistance radii of it).
// Every hit lies within its object's bounds grown by the slack of its ray,
// and every ray starts at the camera or at such an S. With every object
// bounded, the rays that hit have a bounded length, hence a bounded slack; a
// light clear of every grown box by more than the offset can then never be
// an S, and the ray origins stay within reach of the objects.
bool reflectionSkipIsSafe(const World* world)
{
    if (world->lights.count == 0 && !hasSpheres(world))
        return true;
    if (world->bvh.unboundedCount > 0)
        return false;
    const Vector eye = world->camera.location;
    double low[3] = {eye.x, eye.y, eye.z};
    double high[3] = {eye.x, eye.y, eye.z};
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        const Bounds b = object->bounds(object);
        const double lower[3] = {b.lower.x, b.lower.y, b.lower.z};
        const double upper[3] = {b.upper.x, b.upper.y, b.upper.z};
        for (int axis = 0; axis < 3; axis++) {
            low[axis] = std::min(low[axis], lower[axis]);
            high[axis] = std::max(high[axis], upper[axis]);
        }
    }
    const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    const double size = std::max({std::fabs(low[0]), std::fabs(low[1]), std::fabs(low[2]),
                                  std::fabs(high[0]), std::fabs(high[1]), std::fabs(high[2])});
    // Taken as given for the ray origins, then checked: they lie within reach
    // of the box around the objects and the camera.
    const double reach = diagonal + 1.0;
    const double longestRay = diagonal + 2.0 * std::sqrt(3.0) * reach;
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        const Bounds b = object->bounds(object);
        const double slack = b.slope * longestRay + Bounds_originSlope * (size + reach);
        const double offset = 0.001 * (1.02 + b.normalGrowth * slack);
        // The offset point strays this far from the box at most, its own
        // rounding included.
        const double stray = (slack + offset) * (1.0 + 1e-6) + 1e-6 * (size + reach) + 1e-30;
        if (!(stray <= reach))
            return false;
        if (!((diagonal + reach) * b.normalGrowth <= maxSphereDistance))
            return false;
        const double margin = stray + 0.001;
        for (int32_t j = 0; j < world->lights.count; j++) {
            const Vector L = world->lights.items[j];
            const bool near = L.x >= b.lower.x - margin && L.x <= b.upper.x + margin &&
                              L.y >= b.lower.y - margin && L.y <= b.upper.y + margin &&
                              L.z >= b.lower.z - margin && L.z <= b.upper.z + margin;
            if (near)
                return false;
        }
    }
    return true;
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
    world->camera = camera;
    world->lights = LightArray_createFromList(lightList);
    world->objects = ObjectArray_createFromList(objectList);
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
    if (options.accelerated) {
        world->bvh = BVH_create(world->objects);
        world->skipsSettledReflections = reflectionSkipIsSafe(world.get());
    }
    return world.release();
}

void World_free(World* world)
{
    if (world == nullptr)
        return;
    LightArray_destroy(world->lights);
    ObjectArray_destroy(world->objects);
    BVH_destroy(world->bvh);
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

        const Vector P = Vector_add(Vector_multiply(nearest.hit.distance, ray.direction), ray.origin);
        const Vector N = nearest.hit.normal;
        const Color Cs = nearest.hit.color;
        if (quick)
            return chain.resolve(scaleColor(Cs, World_shade(ray.origin, P, N)));

        const float accumulator = directLight(world, P, N);
        const float d = nearest.object->diffuse(nearest.object);
        const Color B = scaleColor(Cs, d * accumulator);
        if (depth == 0)
            return chain.resolve(B);

        const Vector R = offsetPoint(P, N);
        const float k = Vector_dotProduct(N, ray.direction);
        const Vector r = Vector_subtract(ray.direction, Vector_multiply(2.0f * k, N));
        ray = {R, Vector_normalize(r)};
        chain.push({nearest.object->reflection(nearest.object), B});
        if (world->skipsSettledReflections && chain.isSettled())
            return chain.resolve(world->background);
    }
}

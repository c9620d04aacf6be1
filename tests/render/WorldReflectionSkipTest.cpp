// Whole renders in which settled reflection chains stop early, against the
// straightforward search that follows every chain to the end: planes near
// the lights, closed boxes of mirrors, deep chains. The same bytes, the same
// standard error, the same fatal error after the same rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/WorldComparison.h"
#include "tracer/Tracer.h"

namespace {

Object* mirror(Vector normal, Vector point, Color color, float reflection, float diffuse)
{
    return Object_createPlane(Plane_create(normal, point, Pigment_createColor(color), reflection, diffuse));
}

Object* ball(Vector center, float radius, Color color, float reflection, float diffuse)
{
    return Object_createSphere(
        Sphere_create(center, radius, {0, 1, 0}, {1, 0, 0}, Pigment_createColor(color), reflection, diffuse));
}

Scene sceneOf(const std::vector<Object*>& objects, const std::vector<Light>& lights, Camera camera)
{
    Scene scene;
    scene.objects = listOf(objects);
    for (const Light& light : lights)
        scene.lights = LightList_insert(light, scene.lights);
    scene.camera = camera;
    return scene;
}

// Two mirrors facing each other across x = -2.5 and 2.5 over a glossy floor,
// a mirror ball and a matte one, seen along the row of images.
std::vector<Object*> facingMirrors()
{
    return {mirror({1, 0, 0}, {-2.5f, 0, 0}, {76, 153, 102}, 0.88f, 0.08f),
            mirror({-1, 0, 0}, {2.5f, 0, 0}, {76, 153, 102}, 0.88f, 0.08f),
            mirror({0, 1, 0}, {0, 0, 0}, {200, 200, 190}, 0.3f, 0.6f),
            ball({-0.9f, 0.6f, 1.5f}, 0.6f, {216, 38, 25}, 0.0f, 0.8f),
            ball({0.1f, 1.5f, 4.5f}, 0.7f, {229, 216, 178}, 0.5f, 0.9f)};
}

Camera facingMirrorsCamera(int32_t width, int32_t height)
{
    return Camera_create({2.2f, 1.5f, -1.8f}, {-2.5f, 0.7f, 3.2f}, {0, 1, 0}, 3.0f, 4.0f, 3.0f, width, height);
}

// Six mirrors closing the box from -5 to 5 on every axis, a ball inside.
std::vector<Object*> closedBox()
{
    std::vector<Object*> objects;
    const float sides[] = {-5, 5};
    for (int axis = 0; axis < 3; axis++)
        for (const float side : sides) {
            Vector normal{0, 0, 0};
            Vector point{0, 0, 0};
            float* n[3] = {&normal.x, &normal.y, &normal.z};
            float* p[3] = {&point.x, &point.y, &point.z};
            *n[axis] = side < 0 ? 1.0f : -1.0f;
            *p[axis] = side;
            objects.push_back(mirror(normal, point, {static_cast<unsigned char>(90 + 40 * axis), 120, 200}, 0.85f,
                                     0.15f));
        }
    objects.push_back(ball({1, -1, 2}, 1.2f, {200, 90, 60}, 0.3f, 0.7f));
    return objects;
}

Camera closedBoxCamera(int32_t width, int32_t height)
{
    return Camera_create({0.5f, 0.5f, -4}, {0, -0.2f, 2}, {0, 1, 0}, 1.0f, 1.6f, 1.2f, width, height);
}

struct Bounce {
    Vector point;  // the offset point P + 0.001 N
    Vector normal;
};

// The bounces of pixel (x, y)'s chain, as many as it makes up to count, as
// the shading makes them.
std::vector<Bounce> bouncesOf(const Scene& scene, int32_t x, int32_t y, int count)
{
    WorldHandle world(worldOf(scene, false));
    Ray ray = Tracer_primaryRay(world.get(), x, y);
    std::vector<Bounce> bounces;
    for (int i = 0; i < count; i++) {
        HitData h{};
        if (RandomScene_linearNearest(world->objects, ray, &h) < 0)
            break;
        const Vector P = Vector_add(Vector_multiply(h.distance, ray.direction), ray.origin);
        const Vector S = Vector_add(P, Vector_multiply(0.001f, h.normal));
        const float k = Vector_dotProduct(h.normal, ray.direction);
        bounces.push_back({S, h.normal});
        ray = {S, Vector_normalize(Vector_subtract(ray.direction, Vector_multiply(2.0f * k, h.normal)))};
    }
    return bounces;
}

// The axis of a plane's normal, -1 for any other.
int axisOf(Vector normal)
{
    const int zeros = (normal.x == 0.0f) + (normal.y == 0.0f) + (normal.z == 0.0f);
    if (zeros != 2)
        return -1;
    return normal.x != 0.0f ? 0 : normal.y != 0.0f ? 1 : 2;
}

// point moved along axis by by, or by float steps when steps is not 0.
Vector moved(Vector point, int axis, float by, int steps)
{
    float* c[3] = {&point.x, &point.y, &point.z};
    if (steps == 0) {
        *c[axis] += by;
    } else {
        for (int i = 0; i < steps; i++)
            *c[axis] = std::nextafter(*c[axis], std::numeric_limits<float>::infinity());
    }
    return point;
}

const Light farLight{0, 40, -30};

// A light exactly at the offset point of a bounce on a plane: the pixel's
// chain ends the run there on both paths, directly seen, after a reflection,
// and past the level where its colour settled; one float step off it, a
// hair off and far off, the renders agree as well.
TEST(WorldReflectionSkip, LightsOnJustOffAndFarOffAPlanesOffsetSurfaceRenderAlike)
{
    const int32_t width = 12;
    const int32_t height = 9;
    const int32_t row = 4;
    for (const int bounce : {0, 1, 6, 60}) {
        const Scene plain = sceneOf(facingMirrors(), {farLight}, facingMirrorsCamera(width, height));
        Bounce onAPlane{};
        int axis = -1;
        for (int32_t x = 0; x < width && axis < 0; x++) {
            const std::vector<Bounce> bounces = bouncesOf(plain, x, row, bounce + 1);
            if (static_cast<int>(bounces.size()) == bounce + 1 && axisOf(bounces.back().normal) >= 0) {
                onAPlane = bounces.back();
                axis = axisOf(onAPlane.normal);
            }
        }
        ASSERT_GE(axis, 0) << "bounce " << bounce;
        struct Variant {
            const char* name;
            float by;
            int steps;
        };
        const Variant variants[] = {{"on", 0, 0}, {"a float off", 0, 1}, {"a hair off", 1e-4f, 0}, {"far off", 0.3f, 0}};
        for (const Variant& v : variants) {
            SCOPED_TRACE(testing::Message() << "bounce " << bounce << ", light " << v.name);
            const Light light = moved(onAPlane.point, axis, v.by, v.steps);
            const Scene scene = sceneOf(facingMirrors(), {farLight, light}, facingMirrorsCamera(width, height));
            for (const int32_t depth : {bounce + 2, 200}) {
                const Rendered render = expectSameRender(scene, depth, 0);
                if (v.by == 0 && v.steps == 0) {
                    EXPECT_EQ(render.fatal, "0");
                    EXPECT_EQ(render.err, "0%\r11%\r22%\r33%\r");
                }
            }
        }
    }
}

// In a closed box of mirrors no chain ever leaves; every one settles, and
// with the light clear of the walls' offset surfaces the rest is never
// traced, whatever the depth. A light at the offset point of a wall's 150th
// bounce ends both runs there.
TEST(WorldReflectionSkip, AClosedBoxOfMirrorsWithALightInside)
{
    const int32_t width = 8;
    const int32_t height = 6;
    const Scene scene = sceneOf(closedBox(), {{-1, 3, 1}}, closedBoxCamera(width, height));
    WorldHandle accelerated(worldOf(scene, true));
    ASSERT_TRUE(accelerated->reflectionSkip.always);
    const Rendered deep = expectSameRender(scene, 1500, 0);
    EXPECT_EQ(deep.fatal, "");
    EXPECT_TRUE(renderWorld(accelerated.get(), width, height, 10000000, 0) == deep);

    Bounce onAWall{};
    int axis = -1;
    for (int32_t x = 0; x < width && axis < 0; x++) {
        const std::vector<Bounce> bounces = bouncesOf(scene, x, 2, 151);
        if (bounces.size() == 151 && axisOf(bounces.back().normal) >= 0) {
            onAWall = bounces.back();
            axis = axisOf(onAWall.normal);
        }
    }
    ASSERT_GE(axis, 0);
    const Scene lit = sceneOf(closedBox(), {{-1, 3, 1}, onAWall.point}, closedBoxCamera(width, height));
    const Rendered ended = expectSameRender(lit, 400, 0);
    EXPECT_EQ(ended.fatal, "0");
    EXPECT_EQ(ended.err, "0%\r16%\r");
}

// With a light inside the matte ball's box, a settled chain may stop only
// once it has left the scene: between the mirrors every chain drifts off
// along them. Far fewer rays, the same bytes.
TEST(WorldReflectionSkip, ChainsThatHaveLeftTheSceneStopWhenTheRestMayNot)
{
    const Scene scene = sceneOf(facingMirrors(), {farLight, {-0.9f, 0.6f, 1.5f}}, facingMirrorsCamera(12, 9));
    WorldHandle accelerated(worldOf(scene, true));
    ASSERT_FALSE(accelerated->reflectionSkip.always);
    ASSERT_TRUE(accelerated->reflectionSkip.farField);
    const CountedRenders renders = renderCounted(scene, 3000);
    EXPECT_TRUE(renders.fast == renders.reference);
    EXPECT_GT(renders.fastRays, 0u);
    EXPECT_LT(renders.fastRays * 10, renders.allRays);
}

// The walk that looks for a pixel's fatal "0" without shading stops where the
// chain has left the scene, whatever the depth, and still finds a light at
// the offset point of a bounce before that.
TEST(WorldReflectionSkip, TheWalkForAFailureStopsWhereTheChainHasLeft)
{
    const int32_t width = 12;
    const int32_t height = 9;
    const std::vector<Light> lights{farLight, {-0.9f, 0.6f, 1.5f}};
    const Scene scene = sceneOf(facingMirrors(), lights, facingMirrorsCamera(width, height));
    RayCounter rays;
    WorldHandle world(worldOf(scene, true, &rays));
    ASSERT_TRUE(world->reflectionSkip.farField);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            EXPECT_EQ(World_shadingFailure(world.get(), Tracer_primaryRay(world.get(), x, y), 10000000, 0).kind,
                      ShadingFailure::NONE);
    EXPECT_LT(rays.total(), 100u * width * height);

    const std::vector<Bounce> bounces = bouncesOf(scene, 3, 4, 7);
    ASSERT_EQ(bounces.size(), 7u);
    std::vector<Light> atBounce = lights;
    atBounce.push_back(bounces[6].point);
    const Scene lit = sceneOf(facingMirrors(), atBounce, facingMirrorsCamera(width, height));
    WorldHandle litWorld(worldOf(lit, true));
    const ShadingFailure failure = World_shadingFailure(litWorld.get(), Tracer_primaryRay(litWorld.get(), 3, 4), 10000000, 0);
    EXPECT_EQ(failure.kind, ShadingFailure::LIGHT_AT_OFFSET);
    EXPECT_EQ(failure.level, 6);
    EXPECT_EQ(failure.light, 0);
}

// Random mirrors perpendicular to the axes among random balls and
// triangles, a light now and then exactly at, or a few float steps off, an
// offset point that some pixel's chain makes on a plane, at depths to past
// where the chains settle.
TEST(WorldReflectionSkip, RandomScenesWithMirrorsNearTheLightsRenderAlike)
{
    const int32_t width = 10;
    const int32_t height = 8;
    int ended = 0;
    for (uint32_t seed = 1; seed <= 16; seed++) {
        RandomScene random(seed);
        std::vector<Object*> objects;
        const int planes = random.integer(1, 3);
        for (int i = 0; i < planes; i++) {
            Vector normal{0, 0, 0};
            float* n[3] = {&normal.x, &normal.y, &normal.z};
            const int axis = random.integer(0, 2);
            *n[axis] = random.chance(0.5) ? 1.0f : -1.0f;
            objects.push_back(mirror(normal, Vector_multiply(-4.0f, normal), random.color(),
                                     static_cast<float>(random.uniform(0.5, 0.95)), 0.1f));
        }
        for (int i = 0; i < 5; i++) {
            const Vector center = random.point(3.0);
            if (random.chance(0.5)) {
                objects.push_back(ball(center, static_cast<float>(random.uniform(0.3, 1.0)), random.color(),
                                       static_cast<float>(random.uniform(0.0, 0.8)), 0.5f));
            } else {
                random.addTriangle(center, Vector_add(center, Vector_multiply(1.5f, random.direction())),
                                   Vector_add(center, Vector_multiply(1.5f, random.direction())));
                if (random.objects.size() > 0) {
                    objects.push_back(random.objects.back());
                    random.objects.clear();
                }
            }
        }
        const Camera camera = Camera_create(random.point(2.0), random.point(1.0), {0, 1, 0}, 1.0f, 1.0f, 0.75f,
                                            width, height);
        std::vector<Light> lights{farLight};
        const Scene plain = sceneOf(objects, lights, camera);
        if (random.chance(0.75)) {
            const int32_t x = random.integer(0, width - 1);
            const int32_t y = random.integer(0, height - 1);
            const std::vector<Bounce> bounces = bouncesOf(plain, x, y, random.integer(1, 30));
            for (auto it = bounces.rbegin(); it != bounces.rend(); ++it) {
                const int axis = axisOf(it->normal);
                if (axis >= 0) {
                    lights.push_back(moved(it->point, axis, 0, random.integer(0, 2)));
                    break;
                }
            }
        }
        const Scene scene = sceneOf(objects, lights, camera);
        const Rendered render = expectSameRender(scene, random.integer(0, 3) == 0 ? 400 : random.integer(0, 40), 0);
        ended += render.fatal == "0";
    }
    // Some of the lights at offset points end the run.
    EXPECT_GT(ended, 0);
}

}  // namespace

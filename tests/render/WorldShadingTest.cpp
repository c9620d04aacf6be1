/*
 * Compares World_colorAtHitPoint, byte for byte, with a plain recursive shading of the same ray.
 * TestWorld gathers objects and lights and lends their arrays to a World; random mirror boxes
 * built this way give long reflection chains, whose expected colours come from a thread with a
 * large stack. The remaining tests use a single lit wall, where the colour can be worked out by
 * hand, to pin down clamping and negative or NaN factors.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "geometry/Object.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "render/World.h"

namespace {

// A world built straight from objects and lights, without a camera (shading
// never looks at it).
class TestWorld {
public:
    void addSphere(Vector center, float radius, Color color, float reflection, float diffuse)
    {
        add(Object_createSphere(Sphere_create(center, radius, {0, 1, 0}, {1, 0, 0},
                                              Pigment_createColor(color), reflection, diffuse)));
    }
    void addPlane(Vector normal, Vector point, Color color, float reflection, float diffuse)
    {
        add(Object_createPlane(
            Plane_create(normal, point, Pigment_createColor(color), reflection, diffuse)));
    }
    void addLight(Vector position) { lights_.push_back(position); }

    // The World points into the vectors of this object, and those may move when they grow. Call
    // this again after adding something, changing the background or copying the scene; it
    // refreshes the three fields and leaves the others as World{} made them.
    const World* world()
    {
        world_.objects = {static_cast<int32_t>(objects_.size()), objects_.data()};
        world_.lights = {static_cast<int32_t>(lights_.size()), lights_.data()};
        world_.background = background;
        return &world_;
    }

    Color background{10, 20, 30};

private:
    void add(Object* object) { objects_.push_back(object); }

    std::vector<Object*> objects_;
    std::vector<Light> lights_;
    World world_{};
};

// The range checks come before the cast because converting an out-of-range or NaN double to
// unsigned char is undefined. The fraction is dropped, not rounded: 7 * 2.01 = 14.07 gives 14,
// while 200 * 2.01 = 402 gives 255.
unsigned char referenceScale(unsigned char c, float f)
{
    const double x = static_cast<double>(f) * c;
    if (std::isnan(x) || x < 0)
        return 0;
    return x > 255 ? 255 : static_cast<unsigned char>(std::trunc(x));
}

Color referenceScale(Color c, float f)
{
    return {referenceScale(c.red, f), referenceScale(c.green, f), referenceScale(c.blue, f)};
}

// Adds as int so that the limit is applied before narrowing: 200 + 100 gives 255, where a byte
// would wrap to 44.
unsigned char referenceSum(int a, int b) { return static_cast<unsigned char>(std::min(255, a + b)); }

// The shading written as the plain recursion: the reference for the chain
// that World_colorAtHitPoint follows in a loop.
Color referenceColor(const World* world, Ray ray, int32_t depth, int quick)
{
    // With the strict comparison below, the earlier object in the array wins when two hits are
    // equally near.
    float best = std::numeric_limits<float>::infinity();
    const Object* hitObject = nullptr;
    HitData nearest{};
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        const HitData h = object->hitData(object, ray);
        if (h.hit && h.distance < best) {
            best = h.distance;
            nearest = h;
            hitObject = object;
        }
    }
    if (hitObject == nullptr)
        return world->background;
    const Vector P = {best * ray.direction.x + ray.origin.x, best * ray.direction.y + ray.origin.y,
                      best * ray.direction.z + ray.origin.z};
    const Vector N = nearest.normal;
    // Quick mode shades as if a light stood at the ray's origin, and returns before lights,
    // shadows, reflection or depth are looked at.
    if (quick)
        return referenceScale(nearest.color, World_shade(ray.origin, P, N));
    float accumulator = 0;
    for (int32_t j = 0; j < world->lights.count; j++) {
        const Vector Lj = world->lights.items[j];
        // The shadow ray starts slightly off the surface, so that rounding does not make the
        // surface shadow itself.
        const Vector S = Vector_add(P, Vector_multiply(0.001f, N));
        const Ray shadow{S, Vector_normalize(Vector_subtract(Lj, S))};
        // An object beyond the light casts no shadow. The limit is measured from P although the
        // shadow ray starts at S, so the two distances differ slightly.
        const float lightDistance = Vector_length(Vector_subtract(Lj, P));
        bool occluded = false;
        for (int32_t k = 0; k < world->objects.count && !occluded; k++) {
            const Object* object = world->objects.items[k];
            const HitData h = object->hitData(object, shadow);
            occluded = h.hit && h.distance < lightDistance;
        }
        if (!occluded)
            accumulator += World_shade(Lj, P, N);
    }
    const float d = hitObject->diffuse(hitObject);
    // Ends the recursion, so depth counts the reflections still to follow and must start at 0 or
    // more.
    if (depth == 0)
        return referenceScale(nearest.color, d * accumulator);
    const Vector R = Vector_add(P, Vector_multiply(0.001f, N));
    const float k = Vector_dotProduct(N, ray.direction);
    // Mirrors the direction about the normal: for direction (0,0,1) and N (0,0,-1), k is -1 and r
    // is (0,0,1) - (0,0,2) = (0,0,-1).
    const Vector r = Vector_normalize(Vector_subtract(ray.direction, Vector_multiply(2 * k, N)));
    const Color reflected = referenceColor(world, {R, r}, depth - 1, quick);
    // Both parts are cut to whole bytes before they are added, at every level. Two parts of 0.5
    // give 0, not 1, so a chain followed in a loop has to combine its levels from the deepest
    // outwards to match.
    const Color A = referenceScale(reflected, hitObject->reflection(hitObject));
    const Color B = referenceScale(nearest.color, d * accumulator);
    return {referenceSum(A.red, B.red), referenceSum(A.green, B.green), referenceSum(A.blue, B.blue)};
}

// The reference's colours at each depth, worked out on a thread with a stack
// big enough for deep chains.
std::vector<Color> referenceColors(const World* world, Ray ray, const std::vector<int32_t>& depths)
{
    struct Job {
        const World* world;
        Ray ray;
        const std::vector<int32_t>& depths;
        std::vector<Color> results;
    } job{world, ray, depths, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The deepest case recurses through 30001 calls of referenceColor, so the thread gets 1 GiB of
    // stack.
    pthread_attr_setstacksize(&attributes, size_t{1} << 30);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            Job* j = static_cast<Job*>(argument);
            for (int32_t depth : j->depths)
                j->results.push_back(referenceColor(j->world, j->ray, depth, 0));
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(started, 0);
    // job lives in this function's frame and the thread writes its results there, so the thread
    // must have ended before they are read.
    pthread_join(thread, nullptr);
    return job.results;
}

Color randomColor(std::mt19937& random)
{
    // Drawn as int because the standard does not allow the distribution over character types.
    std::uniform_int_distribution<int> channel(0, 255);
    return {static_cast<unsigned char>(channel(random)), static_cast<unsigned char>(channel(random)),
            static_cast<unsigned char>(channel(random))};
}

// A closed box of mirrors, some perfect and some not, with balls and lights
// inside: no ray ever leaves it, so every chain runs to its full depth.
void buildMirrorBox(TestWorld& scene, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit(0, 1);
    auto reflection = [&] {
        const float kind = unit(random);
        // About 40% perfect mirrors, 10% without reflection, the rest from 0.3 to 1.2; factors
        // above 1 brighten along the chain and drive channels into the limit.
        return kind < 0.4f ? 1.0f : kind < 0.5f ? 0.0f : 0.3f + 0.9f * unit(random);
    };
    auto diffuse = [&] { return unit(random) < 0.3f ? 0.0f : 0.4f * unit(random); };
    const Vector normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (Vector n : normals)
        scene.addPlane(n, Vector_multiply(-3.0f, n), randomColor(random), reflection(), diffuse());
    for (int i = 0; i < 3; i++) {
        // Centres stay within 2 of the middle on each axis and radii below 0.8, so the balls keep
        // clear of the walls at distance 3.
        const Vector center{4 * unit(random) - 2, 4 * unit(random) - 2, 4 * unit(random) - 2};
        scene.addSphere(center, 0.2f + 0.6f * unit(random), randomColor(random), reflection(),
                        diffuse());
    }
    // Truncation gives 0, 1 or 2 lights; a box without lights takes no diffuse light at all.
    const int lights = static_cast<int>(3 * unit(random));
    for (int i = 0; i < lights; i++)
        scene.addLight({5 * unit(random) - 2.5f, 5 * unit(random) - 2.5f, 5 * unit(random) - 2.5f});
}

Ray randomRay(std::mt19937& random)
{
    std::normal_distribution<float> gaussian;
    std::uniform_real_distribution<float> unit(-2.5f, 2.5f);
    // Three normal deviates scaled to length 1 favour no direction, unlike three uniform ones.
    return {{unit(random), unit(random), unit(random)},
            Vector_normalize(Vector{gaussian(random), gaussian(random), gaussian(random)})};
}

std::vector<int32_t> depthsUpTo(int32_t highest)
{
    std::vector<int32_t> depths;
    for (int32_t depth = 0; depth <= highest; depth++)
        depths.push_back(depth);
    return depths;
}

// Seeded mirror boxes and rays from inside them, each ray followed to every
// depth given, and once in quick mode.
struct ChainCase {
    const char* name;
    uint32_t seed;
    int scenes;
    int raysPerScene;
    std::vector<int32_t> depths;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class WorldColorChains : public testing::TestWithParam<ChainCase> {};

TEST_P(WorldColorChains, MatchTheRecursion)
{
    const ChainCase& c = GetParam();
    // One generator runs through all scenes and rays of a case, so changing a count or adding a
    // draw changes what follows it.
    std::mt19937 random(c.seed);
    for (int scene = 0; scene < c.scenes; scene++) {
        TestWorld box;
        buildMirrorBox(box, random);
        const World* world = box.world();
        for (int i = 0; i < c.raysPerScene; i++) {
            const Ray ray = randomRay(random);
            const std::vector<Color> expected = referenceColors(world, ray, c.depths);
            ASSERT_EQ(expected.size(), c.depths.size());
            for (std::size_t k = 0; k < c.depths.size(); k++)
                ASSERT_EQ(World_colorAtHitPoint(world, ray, c.depths[k], 0), expected[k])
                    << "scene " << scene << " ray " << i << " depth " << c.depths[k];
            // The depth of 7 has no effect on the reference in quick mode, so it can run on this
            // thread's own stack.
            EXPECT_EQ(World_colorAtHitPoint(world, ray, 7, 1), referenceColor(world, ray, 7, 1))
                << "scene " << scene << " ray " << i << " quick";
        }
    }
}

// Every depth to past the chain's buffer twice, and chains far longer.
INSTANTIATE_TEST_SUITE_P(Depths, WorldColorChains,
                         testing::Values(ChainCase{"EveryDepthTo140", 12345, 12, 4, depthsUpTo(140)},
                                         ChainCase{"Deep", 777, 4, 1, {1000, 4097, 30000}}),
                         [](const testing::TestParamInfo<ChainCase>& param) { return param.param.name; });

// A wall facing the ray at distance 5, lit straight along its normal.
TestWorld litWall(Color color, float reflection, float diffuse)
{
    TestWorld scene;
    // The normal faces both the ray and the light, so the cosine is 1 and the wall's diffuse
    // factor alone scales its colour.
    scene.addPlane({0, 0, -1}, {0, 0, 5}, color, reflection, diffuse);
    scene.addLight({0, 0, -10});
    return scene;
}

const Ray towardsWall{{0, 0, 0}, {0, 0, 1}};

TEST(WorldColor, NegativeOrNaNFactorsGiveBlack)
{
    const float factors[] = {-1.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    for (float factor : factors) {
        TestWorld diffuseWall = litWall({200, 130, 7}, 0, factor);
        EXPECT_EQ(World_colorAtHitPoint(diffuseWall.world(), towardsWall, 0, 0), (Color{0, 0, 0}));
        // The mirror sees the background; a negative reflection takes it away.
        TestWorld mirror = litWall({200, 130, 7}, factor, 0);
        // Depth 1 is needed for reflection to count. The background (10, 20, 30) is not black, so
        // a black result comes from the factor.
        EXPECT_EQ(World_colorAtHitPoint(mirror.world(), towardsWall, 1, 0), (Color{0, 0, 0}));
    }
}

TEST(WorldColor, ChannelsSaturate)
{
    // Diffuse a little over 2: 200 and 130 go past 255; 7 doubles to 14.
    TestWorld bright = litWall({200, 130, 7}, 0, 2.01f);
    // The 0.01 above 2 keeps the last channel at 14 should the cosine round to just under 1.
    EXPECT_EQ(World_colorAtHitPoint(bright.world(), towardsWall, 0, 0), (Color{255, 255, 14}));
    // Background 200 reflected fully plus diffuse 100: the sum stops at 255.
    TestWorld mirror = litWall({100, 100, 100}, 1, 1.001f);
    // The three sums are 200 + 100, cut to 255, then 0 + 100, and 154 + 100 = 254, which is just
    // below the limit and must stay as it is.
    mirror.background = {200, 0, 154};
    EXPECT_EQ(World_colorAtHitPoint(mirror.world(), towardsWall, 1, 0), (Color{255, 100, 254}));
}

}  // namespace

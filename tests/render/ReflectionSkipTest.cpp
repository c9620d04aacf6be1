#include "render/ReflectionSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "render/BVH.h"
#include "render/RandomScene.h"

namespace {

struct Decision {
    bool always;
    bool farField;
};

Decision decide(RandomScene& scene, const std::vector<Light>& lights, Vector eye)
{
    TaskPool pool(1);
    const BoundsArray bounds = BVH_objectBounds(scene.array(), pool);
    const ReflectionSkip skip =
        ReflectionSkip_create(bounds.get(), static_cast<int32_t>(scene.objects.size()),
                              {static_cast<int32_t>(lights.size()), const_cast<Light*>(lights.data())}, eye, pool);
    return {skip.always, skip.farField};
}

ReflectionSkip skipOf(RandomScene& scene, const std::vector<Light>& lights, Vector eye)
{
    TaskPool pool(1);
    const BoundsArray bounds = BVH_objectBounds(scene.array(), pool);
    return ReflectionSkip_create(bounds.get(), static_cast<int32_t>(scene.objects.size()),
                                 {static_cast<int32_t>(lights.size()), const_cast<Light*>(lights.data())}, eye,
                                 pool);
}

struct SkipCase {
    const char* name;
    // Adds the objects and the lights of the scene.
    std::function<void(RandomScene& scene, std::vector<Light>& lights)> build;
    Vector eye;
    Decision expected;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class ReflectionSkipDecision : public testing::TestWithParam<SkipCase> {};

TEST_P(ReflectionSkipDecision, HoldsOnlyWhereNoRayCanEndTheRun)
{
    const SkipCase& c = GetParam();
    RandomScene scene(5);
    std::vector<Light> lights;
    c.build(scene, lights);
    const Decision decision = decide(scene, lights, c.eye);
    EXPECT_EQ(decision.always, c.expected.always);
    EXPECT_EQ(decision.farField, c.expected.farField);
}

constexpr Decision always{true, false};
constexpr Decision farField{false, true};
constexpr Decision never{false, false};

// Two matte spheres in front of the eye at the origin.
void twoSpheres(RandomScene& scene)
{
    scene.addSphere({0, 0, 5}, 1.0f);
    scene.addSphere({-2.5f, 0, 3}, 1.2f);
}

const Light farLight{0, 50, -50};

// A light at distance above the box of the unit right triangle in the plane
// z = 0, seen from eye.
SkipCase lightAboveATriangle(const char* name, float distance, Vector eye, Decision expected)
{
    return {name,
            [=](RandomScene& scene, std::vector<Light>& lights) {
                scene.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
                const Object* triangle = scene.objects.back();
                lights.push_back({0.25f, 0.25f, triangle->bounds(triangle).upper.z + distance});
            },
            eye, expected};
}

// A light at distance above the box of a sphere of radius 0.01 at the
// origin, seen from 2.5 away.
SkipCase lightAboveASmallSphere(const char* name, float distance, Decision expected)
{
    return {name,
            [=](RandomScene& scene, std::vector<Light>& lights) {
                scene.addSphere({0, 0, 0}, 0.01f);
                const Object* sphere = scene.objects.back();
                lights.push_back({0, sphere->bounds(sphere).upper.y + distance, 0});
            },
            {0, 0, -2.5f}, expected};
}

// The floor y = height, a sphere on it and a light at (x, height + above, 0),
// seen from (0, height + 1, -5).
SkipCase lightOverAFloor(const char* name, float height, float x, float above, Decision expected)
{
    return {name,
            [=](RandomScene& scene, std::vector<Light>& lights) {
                scene.addPlane({0, 1, 0}, {0, height, 0});
                scene.addSphere({0, height + 1, 5}, 1.0f);
                lights.push_back({x, height + above, 0});
            },
            {0, height + 1, -5}, expected};
}

// An image of width x height pixels that is never looked at: only its size counts.
unsigned char pixel[3];
Pigment imageOfSize(uint32_t width, uint32_t height)
{
    return Pigment_createBitmap(Bitmap{width, height, pixel});
}

void imageMappedTriangle(RandomScene& scene, std::vector<Light>& lights, uint32_t width)
{
    scene.objects.push_back(Object_createTriangle(
        Triangle_createFromPoints({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, imageOfSize(width, 1), 0.0f, 1.0f)));
    lights.push_back(farLight);
}

const float offset = 0.001f;

INSTANTIATE_TEST_SUITE_P(
    Scenes, ReflectionSkipDecision,
    testing::Values(
        SkipCase{"BoundedAndLitFromAfar",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, always},
        SkipCase{"NoObjects", [](RandomScene&, std::vector<Light>& lights) { lights.push_back(farLight); },
                 {0, 0, 0}, always},
        // A plane perpendicular to an axis keeps the rays it reflects on its
        // side of the scene, and those that leave never come back.
        SkipCase{"AFloor",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, always},
        // A tilted plane can send rays back from anywhere.
        SkipCase{"ATiltedPlane",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     scene.addPlane({0, 1, 0.1f}, {0, -3, 0});
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, never},
        // A light close to a surface could lie at an offset hit point; rays
        // that have left the scene meet neither.
        SkipCase{"ALightNearASurface",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     lights.push_back(farLight);
                     lights.push_back({0, 0, 3.99f});
                 },
                 {0, 0, 0}, farField},
        // Without lights only a mirrored direction of length 0 can end the
        // run, and it cannot while every sphere's normals keep close to unit
        // length.
        SkipCase{"DarkSpheres", [](RandomScene& scene, std::vector<Light>&) { twoSpheres(scene); }, {0, 0, 0},
                 always},
        SkipCase{"DarkSpheresAndAFloor",
                 [](RandomScene& scene, std::vector<Light>&) {
                     twoSpheres(scene);
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                 },
                 {0, 0, 0}, always},
        // Flat objects have unit normals: without lights nothing can end the run.
        SkipCase{"DarkTriangleAndTiltedPlane",
                 [](RandomScene& scene, std::vector<Light>&) {
                     scene.addTriangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
                     scene.addPlane({0, 1, 0.1f}, {0, -3, 0});
                 },
                 {0, 0, 0}, always},
        SkipCase{"LitTriangleAndTiltedPlane",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addTriangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
                     scene.addPlane({0, 1, 0.1f}, {0, -3, 0});
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, never},
        // Every ray starts within the scene's diagonal of the sphere: about
        // 200 radii, then about 320.
        SkipCase{"ASphereSeenFromTwoHundredRadii",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addSphere({0, 0, 0}, 1.0f);
                     lights.push_back(farLight);
                 },
                 {0, 0, -200}, always},
        SkipCase{"ASphereSeenFromThreeHundredTwentyRadii",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addSphere({0, 0, 0}, 1.0f);
                     lights.push_back(farLight);
                 },
                 {0, 0, -320}, farField},
        // Found by fuzzing: a unit sphere inside one of radius 1e13, and no
        // light. Rays coming back from the far wall meet the small sphere with
        // normals far from unit length.
        SkipCase{"ASmallSphereInAHugeOne",
                 [](RandomScene& scene, std::vector<Light>&) {
                     scene.addSphere({1, 0, 0}, 9705459070891.0f);
                     scene.addSphere({1, 0, 0}, 1.0f);
                 },
                 {0, 0, -1}, never},
        // An image wider than 2^24 + 1 pixels can be looked up beyond its edge.
        SkipCase{"AnImageAsWideAsLookupsReach",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     imageMappedTriangle(scene, lights, (1u << 24) + 1u);
                 },
                 {0, 0, 0}, always},
        SkipCase{"AnImageTooWide",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     imageMappedTriangle(scene, lights, (1u << 24) + 2u);
                 },
                 {0, 0, 0}, never},
        // Above the unit triangle: an offset point lies up to 1.02 offsets
        // from its box (the normal's length), plus the slack of the
        // triangle's test (some 1e-5 here) and roundings.
        lightAboveATriangle("ALightWithinAnOffsetOfATriangle", 0.0009f, {0.3f, 0.3f, -2}, farField),
        lightAboveATriangle("ALightWithinTheNormalsLengthOfATriangle", 0.00101f, {0.3f, 0.3f, -2}, farField),
        lightAboveATriangle("ALightWithinTheSlackOfATriangle", 0.001024f, {0.3f, 0.3f, -2}, farField),
        lightAboveATriangle("ALightClearOfATriangle", 0.00105f, {0.3f, 0.3f, -2}, always),
        // Seen from 2000 away the triangle's slack is some 0.008.
        lightAboveATriangle("ALightWithinTheSlackOfAFarTriangle", 0.005f, {0.3f, 0.3f, -2000}, farField),
        lightAboveATriangle("ALightClearOfAFarTriangle", 0.012f, {0.3f, 0.3f, -2000}, always),
        // Seen from 250 radii a small sphere's normals can be half as long
        // again, which moves its offset points half an offset further out:
        // 0.0066 in all from its box here, the slack being 0.005.
        lightAboveASmallSphere("ALightWithinTheLongerNormalsOfASmallSphere", 0.0063f, farField),
        lightAboveASmallSphere("ALightClearOfTheLongerNormalsOfASmallSphere", 0.0069f, always),
        // Over a floor the offset points lie a surface offset above or below
        // it, up to its test's rounding (some 5e-6 here): a light there is
        // refused, one on the floor or between it and its offset surface is
        // not.
        lightOverAFloor("ALightOnTheOffsetSurface", 0, 0, offset, farField),
        lightOverAFloor("ALightJustAboveTheOffsetSurface", 0, 0, offset + 1e-6f, farField),
        lightOverAFloor("ALightClearAboveTheOffsetSurface", 0, 0, offset + 2e-5f, always),
        lightOverAFloor("ALightJustBelowTheOffsetSurface", 0, 0, offset - 1e-6f, farField),
        lightOverAFloor("ALightBetweenTheFloorAndTheOffsetSurface", 0, 0, offset - 2e-5f, always),
        lightOverAFloor("ALightOnTheFloor", 0, 0, 0, always),
        lightOverAFloor("ALightOnTheOffsetSurfaceBelow", 0, 0, -offset, farField),
        lightOverAFloor("ALightClearBelowTheOffsetSurfaceBelow", 0, 0, -offset - 2e-5f, always),
        // A floor at 1000 rounds its hits by some 0.002, half of it from its own
        // distance from the coordinate origin.
        lightOverAFloor("ALightWithinTheRoundingOfAHighFloor", 1000, 0, offset + 0.0015f, farField),
        lightOverAFloor("ALightClearOfTheRoundingOfAHighFloor", 1000, 0, offset + 0.005f, always),
        // Rays that have left the scene still meet the floor, also beneath a
        // light far outside.
        lightOverAFloor("ALightFarOutOnTheOffsetSurface", 0, 1000, offset, never),
        lightOverAFloor("ALightFarOutClearOfTheOffsetSurface", 0, 1000, offset + 5e-4f, always)),
    [](const testing::TestParamInfo<SkipCase>& param) { return param.param.name; });

TEST(ReflectionSkip, ARayHasLeftWhenOutsideAndMovingAwayOnEveryAxisWhereItIsOutside)
{
    const ReflectionSkip skip{false, true, {-1, -1, -1}, {1, 1, 1}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Ray ray;
        bool left;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}}, false},          // inside
        {{{1, 0, 0}, {1, 0, 0}}, false},          // on the face
        {{{2, 0, 0}, {1, 0, 0}}, true},           // beyond it, moving away
        {{{2, 0, 0}, {0, 1, 0}}, true},           // along it
        {{{2, 0, 0}, {-0.1f, 1, 0}}, false},      // back towards it
        {{{-2, 0, 0}, {-1, 0, 0}}, true},         // beyond the lower face
        {{{2, 0, -3}, {0.5f, 0.5f, -0.5f}}, true},  // outside on two axes
        {{{2, 0, -3}, {0.5f, 0.5f, 0.5f}}, false},  // moving back on one of them
        {{{2, 5, 0}, {0, -1, 0}}, false},
        {{{2, 0, 0}, {nan, 0, 0}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReflectionSkip_hasLeft(skip, c.ray), c.left)
            << c.ray.origin.x << " " << c.ray.origin.y << " " << c.ray.origin.z << " along " << c.ray.direction.x
            << " " << c.ray.direction.y << " " << c.ray.direction.z;
    const ReflectionSkip everywhere{true, false, {-1, -1, -1}, {1, 1, 1}};
    EXPECT_TRUE(ReflectionSkip_allowsStop(everywhere, {{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(ReflectionSkip_allowsStop(skip, {{0, 0, 0}, {1, 0, 0}}));
    EXPECT_TRUE(ReflectionSkip_allowsStop(skip, {{2, 0, 0}, {1, 0, 0}}));
}

// A sphere reports a hit just behind a ray's origin when its centre lies
// within 0.001 behind it: the far field starts beyond that, also in a tiny
// scene where nothing else would push it out.
TEST(ReflectionSkip, AHitJustBehindTheOriginIsNotInTheFarField)
{
    RandomScene scene(9);
    scene.addSphere({0, 0, 0}, 1e-4f);
    // A light inside the sphere's box keeps "always" off.
    std::vector<Light> lights{{0, 0, 5e-5f}};
    const ReflectionSkip skip = skipOf(scene, lights, {0, 0, -0.01f});
    ASSERT_FALSE(skip.always);
    ASSERT_TRUE(skip.farField);
    const Ray leaving{{0, 0, 0.0008f}, {0, 0, 1}};
    const Object* sphere = scene.objects[0];
    ASSERT_TRUE(sphere->hitData(sphere, leaving).hit);
    EXPECT_FALSE(ReflectionSkip_hasLeft(skip, leaving));
}

// The claims the decision rests on, tried on rays where the rounding shows:
// from anywhere in the box, along and across the planes, some with direction
// components below float's normal range. Where every settled chain may stop,
// a light placed exactly at any offset point such a ray makes is refused;
// where only the chains that have left may, so is one at an offset point
// outside the scene. The next ray starts in the box or has left it; a ray
// that has left the box meets nothing but planes, and its next ray has left
// too.
// How a scene is tried: what it decides, how thick the band inside the box's
// faces is that some origins are drawn from, and how many of the rays must
// make an offset point for a light and how many of those that have left
// must meet something.
struct ClaimTrial {
    const char* name;
    bool stopsAlways;
    double faceBand;
    int rays;
    int leastPlaced;
    int leastFarHits;
};

void expectClaimsHold(RandomScene& scene, const std::vector<Light>& lights, Vector eye, const ClaimTrial& trial)
{
    SCOPED_TRACE(trial.name);
    const bool stopsAlways = trial.stopsAlways;
    const ReflectionSkip skip = skipOf(scene, lights, eye);
    ASSERT_EQ(skip.always, stopsAlways);
    ASSERT_TRUE(stopsAlways || skip.farField);
    const double low[3] = {skip.lower.x, skip.lower.y, skip.lower.z};
    const double high[3] = {skip.upper.x, skip.upper.y, skip.upper.z};
    auto insideBox = [&](Vector p, double margin) {
        const float c[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; axis++)
            if (!(c[axis] >= low[axis] - margin && c[axis] <= high[axis] + margin))
                return false;
        return true;
    };
    int placed = 0;
    int farRays = 0;
    for (int n = 0; n < trial.rays; n++) {
        const bool far = n % 4 == 3;
        Vector origin;
        float* o[3] = {&origin.x, &origin.y, &origin.z};
        for (int axis = 0; axis < 3; axis++)
            *o[axis] = static_cast<float>(scene.uniform(low[axis], high[axis]));
        Vector direction = scene.direction();
        float* d[3] = {&direction.x, &direction.y, &direction.z};
        const int axis = scene.integer(0, 2);
        const bool up = scene.chance(0.5);
        const float outwards = up ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        if (far) {
            // Just beyond a face, moving away from it.
            *o[axis] = std::nextafter(static_cast<float>(up ? high[axis] : low[axis]), outwards);
            *d[axis] = std::fabs(*d[axis]) * (up ? 1.0f : -1.0f);
            ASSERT_TRUE(ReflectionSkip_hasLeft(skip, {origin, direction}));
        } else if (n % 4 == 2) {
            // Inside, within the margin of a face, where an offset point can
            // fall outside.
            const double band = trial.faceBand;
            *o[axis] = static_cast<float>(up ? high[axis] - scene.uniform(0, band) : low[axis] + scene.uniform(0, band));
        } else if (scene.chance(0.3)) {
            // Grazing a plane: a component that is tiny, or subnormal.
            *d[axis] = (scene.chance(0.5) ? 1e-39f : 1e-6f) * (scene.chance(0.5) ? 1.0f : -1.0f);
            direction = Vector_normalize(direction);
        }
        const Ray ray{origin, direction};
        HitData h{};
        const int32_t index = RandomScene_linearNearest(scene.array(), ray, &h);
        if (index < 0)
            continue;
        const Object* object = scene.objects[static_cast<std::size_t>(index)];
        if (far) {
            farRays++;
            EXPECT_FALSE(Bounds_isFinite(object->bounds(object))) << "ray " << n;
        }
        const Vector P = Vector_add(Vector_multiply(h.distance, ray.direction), ray.origin);
        const Vector S = Vector_add(P, Vector_multiply(0.001f, h.normal));
        if (!std::isfinite(S.x) || !std::isfinite(S.y) || !std::isfinite(S.z))
            continue;
        std::vector<Light> atS = lights;
        atS.push_back(S);
        const ReflectionSkip withLight = skipOf(scene, atS, eye);
        if (stopsAlways) {
            EXPECT_FALSE(withLight.always) << "ray " << n;
            placed++;
        } else if (!insideBox(S, 0.0)) {
            EXPECT_FALSE(withLight.farField) << "ray " << n;
            placed++;
        }
        const float k = Vector_dotProduct(h.normal, ray.direction);
        const Ray next{S, Vector_normalize(Vector_subtract(ray.direction, Vector_multiply(2.0f * k, h.normal)))};
        EXPECT_TRUE(insideBox(S, 0.0) || ReflectionSkip_hasLeft(skip, next)) << "ray " << n;
        if (far) {
            EXPECT_TRUE(ReflectionSkip_hasLeft(skip, next)) << "ray " << n;
        }
    }
    EXPECT_GE(placed, trial.leastPlaced);
    EXPECT_GE(farRays, trial.leastFarHits);
}

// A ray that grazes a tilted triangle just below the corner that is the
// scene's top, coming down from beside that corner: its offset point lies
// above the triangle's box, and the mirrored ray goes on down. The box must
// reach over that point, or the ray would lie outside it moving back in.
TEST(ReflectionSkip, AnOffsetPointAboveTheScenesTopStaysInTheBox)
{
    RandomScene scene(12);
    scene.addTriangle({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
    const std::vector<Light> lights{{-50, 40, -30}};
    const ReflectionSkip skip = skipOf(scene, lights, {0.2f, 0.2f, 0.2f});
    ASSERT_TRUE(skip.always);
    const Vector target{0.0002f, 0.9996f, 0.0002f};
    const Vector direction = Vector_normalize(Vector{0.3f, -0.7f, 0.3f});
    const Ray ray{Vector_subtract(target, Vector_multiply(0.0004f, direction)), direction};
    HitData h{};
    ASSERT_EQ(RandomScene_linearNearest(scene.array(), ray, &h), 0);
    const Vector S = Vector_add(Vector_add(Vector_multiply(h.distance, ray.direction), ray.origin),
                                Vector_multiply(0.001f, h.normal));
    const float k = Vector_dotProduct(h.normal, ray.direction);
    const Vector mirrored = Vector_normalize(Vector_subtract(ray.direction, Vector_multiply(2.0f * k, h.normal)));
    const Object* triangle = scene.objects[0];
    ASSERT_GT(S.y, triangle->bounds(triangle).upper.y);
    ASSERT_LT(mirrored.y, 0.0f);
    EXPECT_LE(S.y, skip.upper.y);
}

// Three planes, each on its own axis, at distances of the scale.
void threePlanes(RandomScene& scene, float scale)
{
    scene.addPlane({0, 1, 0}, {0, -scale, 0});
    scene.addPlane({1, 0, 0}, {2 * scale, 0, 0});
    scene.addPlane({0, 0, -3}, {0, 0, 3 * scale});
}

TEST(ReflectionSkip, ItsClaimsHoldForRaysWhereTheRoundingShows)
{
    for (const double scale : {1.0, 300.0, 1e5}) {
        const float s = static_cast<float>(scale);
        for (const bool spheres : {true, false}) {
            RandomScene scene(static_cast<uint32_t>(scale) + spheres);
            threePlanes(scene, s);
            for (int i = 0; i < 6; i++) {
                const Vector center = scene.point(scale);
                if (spheres && scene.chance(0.5))
                    scene.addSphere(center, static_cast<float>(scene.uniform(0.2, 0.5) * scale));
                else
                    scene.addTriangle(center, Vector_add(center, Vector_multiply(0.7f * s, scene.direction())),
                                      Vector_add(center, Vector_multiply(0.7f * s, scene.direction())));
            }
            const Vector eye = scene.point(scale);
            expectClaimsHold(scene, {{-50 * s, 40 * s, -30 * s}}, eye,
                             {spheres ? "spheres, triangles and planes" : "triangles and planes", true,
                              0.01 * scale, 2000, 1000, 100});
        }
        // Planes alone, and a light on an offset surface inside the scene:
        // only the chains that have left may stop. Far from the coordinate
        // origin a plane's hit points round to either side of it, now and
        // then by more than the offset: many rays, to meet those.
        RandomScene planes(static_cast<uint32_t>(scale) + 7);
        threePlanes(planes, s);
        expectClaimsHold(planes, {{0, -s + 0.001f, 0}}, {0, 0, 0},
                         {"planes alone", false, 1e-5 * scale, 40000 * RandomScene_workScale / 25, 100, 100});
    }
    // Tilted triangles alone: the offset points of rays from just outside
    // their boxes decide how far the box reaches.
    RandomScene triangles(11);
    for (int i = 0; i < 8; i++) {
        const Vector corner = triangles.point(1.0);
        triangles.addTriangle(corner, Vector_add(corner, Vector_multiply(0.7f, triangles.direction())),
                              Vector_add(corner, Vector_multiply(0.7f, triangles.direction())));
    }
    expectClaimsHold(triangles, {{-50, 40, -30}}, triangles.point(1.0), {"triangles alone", true, 0.003, 4000, 100, 0});
}

}  // namespace

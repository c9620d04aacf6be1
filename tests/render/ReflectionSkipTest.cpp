#include "render/ReflectionSkip.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "render/BVH.h"
#include "render/RandomScene.h"

namespace {

struct SkipCase {
    const char* name;
    // Adds the objects and the lights of the scene.
    std::function<void(RandomScene& scene, std::vector<Light>& lights)> build;
    Vector eye;
    bool safe;
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class ReflectionSkip : public testing::TestWithParam<SkipCase> {};

TEST_P(ReflectionSkip, IsSafeOnlyWhereNoRayCanEndTheRun)
{
    const SkipCase& c = GetParam();
    RandomScene scene(5);
    std::vector<Light> lights;
    c.build(scene, lights);
    TaskPool pool(1);
    const BoundsArray bounds = BVH_objectBounds(scene.array(), pool);
    EXPECT_EQ(ReflectionSkip_isSafe(bounds.get(), static_cast<int32_t>(scene.objects.size()),
                                    {static_cast<int32_t>(lights.size()), lights.data()}, c.eye, pool),
              c.safe);
}

// Two matte spheres in front of the eye at the origin.
void twoSpheres(RandomScene& scene)
{
    scene.addSphere({0, 0, 5}, 1.0f);
    scene.addSphere({-2.5f, 0, 3}, 1.2f);
}

const Light farLight{0, 50, -50};

// A light at distance above the unit right triangle in the plane z = 0, seen
// from (0.3, 0.3, -2). In that scene an offset point lies at most about
// 0.00106 from the triangle's box, and a light must keep 0.001 clear of that.
void lightAboveATriangle(RandomScene& scene, std::vector<Light>& lights, float distance)
{
    scene.addTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const Object* triangle = scene.objects.back();
    lights.push_back({0.25f, 0.25f, triangle->bounds(triangle).upper.z + distance});
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, ReflectionSkip,
    testing::Values(
        SkipCase{"BoundedAndLitFromAfar",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, true},
        SkipCase{"NoObjects", [](RandomScene&, std::vector<Light>& lights) { lights.push_back(farLight); },
                 {0, 0, 0}, true},
        // A plane makes the reach of the rays unbounded.
        SkipCase{"APlane",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, false},
        // A light close to a surface could lie at an offset hit point.
        SkipCase{"ALightNearASurface",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     twoSpheres(scene);
                     lights.push_back(farLight);
                     lights.push_back({0, 0, 3.99f});
                 },
                 {0, 0, 0}, false},
        // Without lights only a mirrored direction of length 0 can end the
        // run, and it cannot while every sphere's normals keep close to unit
        // length: the rays start near the spheres, not anywhere along a plane.
        SkipCase{"DarkSpheres", [](RandomScene& scene, std::vector<Light>&) { twoSpheres(scene); }, {0, 0, 0},
                 true},
        SkipCase{"DarkSpheresAndAPlane",
                 [](RandomScene& scene, std::vector<Light>&) {
                     twoSpheres(scene);
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                 },
                 {0, 0, 0}, false},
        // Flat objects have unit normals: without lights nothing can end the run.
        SkipCase{"DarkTriangleAndPlane",
                 [](RandomScene& scene, std::vector<Light>&) {
                     scene.addTriangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                 },
                 {0, 0, 0}, true},
        SkipCase{"LitTriangleAndPlane",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addTriangle({0, 0, 5}, {1, 0, 5}, {0, 1, 5});
                     scene.addPlane({0, 1, 0}, {0, -3, 0});
                     lights.push_back(farLight);
                 },
                 {0, 0, 0}, false},
        // Rays from the eye and back from the far side of the scene meet the
        // sphere from about 200 radii, then about 400.
        SkipCase{"ASphereSeenFromAHundredRadii",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addSphere({0, 0, 0}, 1.0f);
                     lights.push_back(farLight);
                 },
                 {0, 0, -100}, true},
        SkipCase{"ASphereSeenFromTwoHundredRadii",
                 [](RandomScene& scene, std::vector<Light>& lights) {
                     scene.addSphere({0, 0, 0}, 1.0f);
                     lights.push_back(farLight);
                 },
                 {0, 0, -200}, false},
        // Found by fuzzing: a unit sphere inside one of radius 1e13, and no
        // light. Rays coming back from the far wall meet the small sphere with
        // normals far from unit length.
        SkipCase{"ASmallSphereInAHugeOne",
                 [](RandomScene& scene, std::vector<Light>&) {
                     scene.addSphere({1, 0, 0}, 9705459070891.0f);
                     scene.addSphere({1, 0, 0}, 1.0f);
                 },
                 {0, 0, -1}, false},
        SkipCase{"ALightWithinAnOffsetOfATriangle",
                 [](RandomScene& scene, std::vector<Light>& lights) { lightAboveATriangle(scene, lights, 0.0009f); },
                 {0.3f, 0.3f, -2}, false},
        SkipCase{"ALightWithinTheClearanceOfATriangle",
                 [](RandomScene& scene, std::vector<Light>& lights) { lightAboveATriangle(scene, lights, 0.0015f); },
                 {0.3f, 0.3f, -2}, false},
        SkipCase{"ALightClearOfATriangle",
                 [](RandomScene& scene, std::vector<Light>& lights) { lightAboveATriangle(scene, lights, 0.0025f); },
                 {0.3f, 0.3f, -2}, true}),
    [](const testing::TestParamInfo<SkipCase>& param) { return param.param.name; });

}  // namespace

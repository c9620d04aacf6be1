#include "render/BVH.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "render/RandomScene.h"

namespace {

// Rays of every kind the tracer casts, and worse: from anywhere, from far
// away at an object, from on or near a surface, grazing a sphere's outline,
// and the secondary rays from a hit point (reflected, towards a light, and
// from the unoffset point itself).
class RayMaker {
public:
    RayMaker(RandomScene& scene, double extent) : scene_(scene), extent_(extent) {}

    Ray next()
    {
        const int kind = scene_.integer(0, 5);
        if (kind == 0 || scene_.objects.empty())
            return {scene_.point(1.5 * extent_), scene_.direction()};
        const std::size_t target = static_cast<std::size_t>(scene_.integer(0, static_cast<int>(scene_.objects.size()) - 1));
        if (kind == 1)
            return aimed(Vector_multiply(static_cast<float>(scene_.uniform(2.0, 60.0)), scene_.point(extent_)),
                         scene_.pointNear(target, extent_));
        if (kind == 2)
            return {scene_.pointNear(target, extent_), scene_.direction()};
        if (kind == 3) {
            const Object* object = scene_.objects[target];
            if (object->type == OBJECT_SPHERE) {
                const auto* sphere = static_cast<const Sphere*>(object->primitive);
                const Vector side = Vector_normalize(Vector_crossProduct(scene_.direction(), scene_.direction()));
                const float reach = sphere->radius * static_cast<float>(scene_.uniform(0.999, 1.001));
                const Vector edge = Vector_add(sphere->center, Vector_multiply(reach, side));
                return aimed(Vector_add(edge, Vector_multiply(static_cast<float>(scene_.uniform(1.0, 50.0) * extent_),
                                                              scene_.direction())),
                             edge);
            }
        }
        return secondary(target);
    }

private:
    Ray aimed(Vector from, Vector to)
    {
        const Vector d = Vector_subtract(to, from);
        if (!(Vector_dotProduct(d, d) > 0.0f))
            return {from, scene_.direction()};
        return {from, Vector_normalize(d)};
    }

    Ray secondary(std::size_t target)
    {
        const Ray primary = aimed(Vector_multiply(static_cast<float>(scene_.uniform(2.0, 20.0)), scene_.point(extent_)),
                                  scene_.pointNear(target, extent_));
        HitData h;
        if (RandomScene_linearNearest(scene_.array(), primary, &h) < 0)
            return primary;
        const Vector P = Vector_add(Vector_multiply(h.distance, primary.direction), primary.origin);
        const Vector S = Vector_add(P, Vector_multiply(0.001f, h.normal));
        const Vector origin = scene_.chance(0.8) ? S : P;
        switch (scene_.integer(0, 2)) {
        case 0: {
            const float k = Vector_dotProduct(h.normal, primary.direction);
            const Vector r = Vector_subtract(primary.direction, Vector_multiply(2.0f * k, h.normal));
            if (!(Vector_dotProduct(r, r) > 0.0f))
                return primary;
            return {origin, Vector_normalize(r)};
        }
        case 1:
            return aimed(origin, scene_.point(2.0 * extent_));
        default:
            return {origin, scene_.direction()};
        }
    }

    RandomScene& scene_;
    double extent_;
};

struct Tally {
    long rays = 0;
    long hits = 0;
    long mismatches = 0;
};

BVH buildOn(int threads, ObjectArray objects)
{
    TaskPool pool(threads);
    return BVH_create(objects, BVH_objectBounds(objects, pool), pool);
}

// Compares both searches of the hierarchy, built on threads, with asking every object.
void compareSearches(RandomScene& scene, double extent, int rays, int threads, Tally& tally)
{
    const ObjectArray objects = scene.array();
    const BVH bvh = buildOn(threads, objects);
    RayMaker maker(scene, extent);
    for (int i = 0; i < rays; ++i) {
        const Ray ray = maker.next();
        if (!BVH_acceptsRay(ray))
            continue;
        ++tally.rays;
        HitData expected{};
        HitData actual{};
        const int32_t expectedIndex = RandomScene_linearNearest(objects, ray, &expected);
        const int32_t actualIndex = BVH_nearestHit(&bvh, objects, ray, &actual);
        tally.hits += expectedIndex >= 0;
        if (actualIndex != expectedIndex || (expectedIndex >= 0 && !RandomScene_sameHit(actual, expected))) {
            if (++tally.mismatches <= 5)
                ADD_FAILURE() << "nearest hit differs: expected object " << expectedIndex << " at "
                              << expected.distance << ", got " << actualIndex << " at " << actual.distance
                              << "; ray (" << ray.origin.x << ", " << ray.origin.y << ", " << ray.origin.z << ") ("
                              << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z << ")";
        }
        // Limits at, just around and beyond the nearest hit, and random ones.
        const float limits[] = {expectedIndex >= 0 ? expected.distance : INFINITY,
                                expectedIndex >= 0 ? std::nextafter(expected.distance, INFINITY) : 1.0f,
                                static_cast<float>(scene.uniform(0.0, 3.0 * extent))};
        for (float limit : limits)
            if (BVH_isOccluded(&bvh, objects, ray, limit) != RandomScene_linearOccluded(objects, ray, limit) &&
                ++tally.mismatches <= 5)
                ADD_FAILURE() << "occlusion differs at limit " << limit;
    }
    BVH_destroy(bvh);
}

struct SceneCase {
    const char* name;
    double extent;
    int objectCount;
    int sceneCount;
    int threads;  // building the trees
};

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.objectCount << " objects within " << c.extent;
}

class BVHDifferential : public ::testing::TestWithParam<SceneCase> {};

TEST_P(BVHDifferential, SearchesGiveWhatAskingEveryObjectGives)
{
    const SceneCase& c = GetParam();
    Tally tally;
    for (uint32_t seed = 1; seed <= static_cast<uint32_t>(c.sceneCount); ++seed) {
        RandomScene scene(seed * 7919u + static_cast<uint32_t>(c.objectCount));
        scene.fill(c.objectCount, c.extent);
        compareSearches(scene, c.extent, 150 * RandomScene_workScale, c.threads, tally);
    }
    EXPECT_EQ(tally.mismatches, 0);
    // The rays must reach things, or the comparison says little.
    EXPECT_GT(tally.hits, tally.rays / 3);
}

INSTANTIATE_TEST_SUITE_P(Scenes, BVHDifferential,
                         ::testing::Values(SceneCase{"unit", 10.0, 60, 40, 1}, SceneCase{"small", 1e-3, 60, 40, 1},
                                           SceneCase{"far", 1e6, 60, 40, 1}, SceneCase{"huge", 1e12, 30, 40, 1},
                                           SceneCase{"dense", 5.0, 150, 40, 1},
                                           // Enough objects that the top of each tree is divided
                                           // on several threads before its subtrees are.
                                           SceneCase{"parallel", 10.0, 1500, 4, 4}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The trees and the unbounded list as bytes.
std::string bytesOf(const BVH& bvh)
{
    std::string bytes;
    auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    for (const BVHTree& tree : bvh.trees) {
        append(&tree.nodeCount, sizeof tree.nodeCount);
        append(tree.nodes, sizeof(BVHNode) * static_cast<std::size_t>(tree.nodeCount));
        int32_t itemCount = 0;
        for (int32_t i = 0; i < tree.nodeCount; ++i)
            itemCount += tree.nodes[i].count;
        append(tree.order, sizeof(int32_t) * static_cast<std::size_t>(itemCount));
        append(&tree.slope, sizeof tree.slope);
        append(&tree.lowestDistance, sizeof tree.lowestDistance);
    }
    append(bvh.unbounded, sizeof(int32_t) * static_cast<std::size_t>(bvh.unboundedCount));
    return bytes;
}

struct BuildCase {
    const char* name;
    std::function<void(RandomScene& scene)> fill;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BVHBuild : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BVHBuild, TheTreesDoNotDependOnTheThreadCount)
{
    RandomScene scene(11);
    GetParam().fill(scene);
    const BVH reference = buildOn(1, scene.array());
    const std::string expected = bytesOf(reference);
    for (const int threads : {2, 3, 15}) {
        const BVH bvh = buildOn(threads, scene.array());
        EXPECT_TRUE(bytesOf(bvh) == expected) << threads << " threads";
        BVH_destroy(bvh);
    }
    BVH_destroy(reference);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, BVHBuild,
    ::testing::Values(
        // Every kind of object, and more of them than one chunk of work.
        BuildCase{"Mixed", [](RandomScene& scene) { scene.fill(30000, 10.0); }},
        // Centroids that coincide: no boundary separates them, so the top is
        // divided at medians.
        BuildCase{"Coincident",
                  [](RandomScene& scene) {
                      for (int i = 0; i < 12000; ++i)
                          scene.addSphere({1, 2, 3}, 0.5f);
                  }},
        // Clusters ever farther apart: each division splits off a few, so
        // the top runs deep.
        BuildCase{"Deep",
                  [](RandomScene& scene) {
                      for (int cluster = 0; cluster < 70; ++cluster)
                          for (int i = 0; i < 300; ++i)
                              scene.addSphere({std::pow(1.6f, static_cast<float>(cluster)), 0.001f * i, 0}, 0.1f);
                  }}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(BVH, ObjectsWithoutFiniteBoundsAreAskedByEveryRay)
{
    RandomScene scene(3);
    scene.addPlane({0, 1, 0}, {0, -1, 0});
    scene.addSphere({NAN, 0, 0}, 1.0f);
    scene.addSphere({0, 0, 5}, INFINITY);
    scene.addSphere({0, 0, 5}, 1.0f);
    const BVH bvh = buildOn(1, scene.array());
    ASSERT_EQ(bvh.unboundedCount, 3);
    EXPECT_EQ(bvh.unbounded[0], 0);
    EXPECT_EQ(bvh.unbounded[1], 1);
    EXPECT_EQ(bvh.unbounded[2], 2);
    HitData hit;
    // The plane, below, is nearer than the sphere ahead for a ray going down steeply.
    EXPECT_EQ(BVH_nearestHit(&bvh, scene.array(), {{0, 0, 0}, Vector_normalize(Vector{0, -1, 0.1f})}, &hit), 0);
    EXPECT_EQ(BVH_nearestHit(&bvh, scene.array(), {{0, 0, 0}, {0, 0, 1}}, &hit), 3);
    EXPECT_EQ(hit.distance, 4.0f);
    BVH_destroy(bvh);
}

TEST(BVH, RefusesRaysItGivesNoPromiseFor)
{
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1}}), 1);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 0}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {NAN, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{NAN, 0, 0}, {0, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{1e16f, 0, 0}, {0, 0, 1}}), 0);
    EXPECT_EQ(BVH_acceptsRay({{0, 0, 0}, {0, 0, 1.01f}}), 0);
}

}  // namespace

#include "render/WideBVH.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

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

WideBVH buildOn(int threads, ObjectArray objects)
{
    TaskPool pool(threads);
    return WideBVH_createFromBVH(BVH_create(objects, BVH_objectBounds(objects, pool), pool), objects, pool);
}

// One ray of a comparison, with what asking every object finds for it.
struct Expected {
    Ray ray;
    int32_t index;
    float limit;  // an occlusion limit: at, just beyond or apart from the nearest hit
    bool occluded;
};

Expected expectedFor(const ObjectArray& objects, Ray ray, float limit)
{
    HitData hit{};
    return {ray, RandomScene_linearNearest(objects, ray, &hit), limit, RandomScene_linearOccluded(objects, ray, limit)};
}

// The rays of a packet as the render makes them, around a ray the maker
// made: neighbouring directions from one origin (primary rays of a tile) and
// neighbouring origins towards one point (shadow rays towards a light).
std::vector<Ray> neighboursOf(RandomScene& scene, Ray ray, double extent)
{
    std::vector<Ray> rays;
    const float spread = static_cast<float>(std::pow(10.0, scene.uniform(-5.0, -1.0)));
    const Vector target = Vector_add(ray.origin, Vector_multiply(static_cast<float>(scene.uniform(0.1, 3.0) * extent),
                                                                 ray.direction));
    for (int k = 0; k < WideBVH_packetWidth; ++k) {
        if (scene.chance(0.5)) {
            const Vector d = Vector_add(ray.direction, Vector_multiply(spread, scene.point(1.0)));
            if (Vector_dotProduct(d, d) > 0.0f)
                rays.push_back({ray.origin, Vector_normalize(d)});
        } else {
            const Vector origin = Vector_add(ray.origin, Vector_multiply(spread * static_cast<float>(extent),
                                                                         scene.point(1.0)));
            const Vector d = Vector_subtract(target, origin);
            if (Vector_dotProduct(d, d) > 0.0f)
                rays.push_back({origin, Vector_normalize(d)});
        }
    }
    return rays;
}

// Each packet's rays searched together must find, ray for ray, what asking
// every object finds, whatever rays share the packet: each ray is searched
// in two packets, of different companions, places and sizes.
void comparePackets(const WideBVH& wide, const std::vector<Expected>& rays, InstructionSet set, Tally& tally)
{
    for (std::size_t start = 0; start < rays.size(); start += WideBVH_packetWidth) {
        const int count = static_cast<int>(std::min<std::size_t>(WideBVH_packetWidth, rays.size() - start));
        for (const bool reversed : {false, true}) {
            // The second packet: the same rays in reverse order, less the first one.
            const int size = reversed && count > 1 ? count - 1 : count;
            Ray packet[WideBVH_packetWidth];
            float limits[WideBVH_packetWidth];
            const Expected* of[WideBVH_packetWidth];
            for (int r = 0; r < size; ++r) {
                of[r] = &rays[start + static_cast<std::size_t>(reversed ? count - 1 - r : r)];
                packet[r] = of[r]->ray;
                limits[r] = of[r]->limit;
            }
            int32_t indices[WideBVH_packetWidth];
            WideBVH_nearestIndices(&wide, packet, size, indices, set);
            const unsigned occluded = WideBVH_occludedRays(&wide, packet, limits, size, set);
            for (int r = 0; r < size; ++r) {
                if (indices[r] != of[r]->index && ++tally.mismatches <= 5)
                    ADD_FAILURE() << InstructionSet_name(set) << ": packet's nearest hit differs: expected object "
                                  << of[r]->index << ", got " << indices[r] << " (ray " << r << " of " << size << ")";
                if (((occluded >> r & 1) != 0) != of[r]->occluded && ++tally.mismatches <= 5)
                    ADD_FAILURE() << InstructionSet_name(set) << ": packet's occlusion differs at limit "
                                  << of[r]->limit << " (ray " << r << " of " << size << ")";
            }
        }
    }
}

// Compares both searches through the wide nodes, built on threads, on every
// instruction set, with asking every object: ray by ray, and in packets of
// the rays as made (of every kind) and of their neighbours.
void compareSearches(RandomScene& scene, double extent, int rays, int threads, Tally& tally)
{
    const ObjectArray objects = scene.array();
    const WideBVH wide = buildOn(threads, objects);
    const std::vector<InstructionSet> sets = RandomScene_instructionSets();
    RayMaker maker(scene, extent);
    std::vector<Expected> mixed;
    std::vector<Expected> neighbours;
    for (int i = 0; i < rays; ++i) {
        const Ray ray = maker.next();
        if (!BVH_acceptsRay(ray))
            continue;
        ++tally.rays;
        HitData expected{};
        const int32_t expectedIndex = RandomScene_linearNearest(objects, ray, &expected);
        tally.hits += expectedIndex >= 0;
        // Limits at, just around and beyond the nearest hit, and random ones.
        const float limits[] = {expectedIndex >= 0 ? expected.distance : INFINITY,
                                expectedIndex >= 0 ? std::nextafter(expected.distance, INFINITY) : 1.0f,
                                static_cast<float>(scene.uniform(0.0, 3.0 * extent))};
        for (const InstructionSet set : sets) {
            HitData actual{};
            const int32_t actualIndex = WideBVH_nearestHit(&wide, objects, ray, &actual, set);
            if (actualIndex != expectedIndex || (expectedIndex >= 0 && !RandomScene_sameHit(actual, expected))) {
                if (++tally.mismatches <= 5)
                    ADD_FAILURE() << InstructionSet_name(set) << ": nearest hit differs: expected object "
                                  << expectedIndex << " at " << expected.distance << ", got " << actualIndex
                                  << " at " << actual.distance << "; ray (" << ray.origin.x << ", " << ray.origin.y
                                  << ", " << ray.origin.z << ") (" << ray.direction.x << ", " << ray.direction.y
                                  << ", " << ray.direction.z << ")";
            }
            for (float limit : limits)
                if (WideBVH_isOccluded(&wide, ray, limit, set) != RandomScene_linearOccluded(objects, ray, limit) &&
                    ++tally.mismatches <= 5)
                    ADD_FAILURE() << InstructionSet_name(set) << ": occlusion differs at limit " << limit;
        }
        const float limit = limits[scene.integer(0, 2)];
        mixed.push_back({ray, expectedIndex, limit, RandomScene_linearOccluded(objects, ray, limit)});
        if (i % 8 == 0)
            for (const Ray neighbour : neighboursOf(scene, ray, extent))
                if (BVH_acceptsRay(neighbour))
                    neighbours.push_back(expectedFor(objects, neighbour, limits[scene.integer(0, 2)]));
    }
    for (const InstructionSet set : sets) {
        comparePackets(wide, mixed, set, tally);
        comparePackets(wide, neighbours, set, tally);
    }
    WideBVH_destroy(wide);
}

struct SceneCase {
    const char* name;
    double extent;
    int objectCount;
    int sceneCount;
    int threads;  // building the trees and the wide form
};

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.objectCount << " objects within " << c.extent << " on " << c.threads << " threads";
}

class WideBVHDifferential : public ::testing::TestWithParam<SceneCase> {};

TEST_P(WideBVHDifferential, SearchesGiveWhatAskingEveryObjectGives)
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

INSTANTIATE_TEST_SUITE_P(Scenes, WideBVHDifferential,
                         ::testing::Values(SceneCase{"unit", 10.0, 60, 40, 1}, SceneCase{"small", 1e-3, 60, 40, 1},
                                           SceneCase{"far", 1e6, 60, 40, 1}, SceneCase{"huge", 1e12, 30, 40, 1},
                                           SceneCase{"dense", 5.0, 150, 40, 1},
                                           // Enough objects that the top of each tree is divided
                                           // on several threads before its subtrees are.
                                           SceneCase{"parallel", 10.0, 1500, 4, 4}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Each lane word of a packet: the object's index over its kind, or all bits
// set when unused.
uint32_t laneWord(const WideTree& tree, int32_t slot)
{
    uint32_t word;
    std::memcpy(&word,
                tree.packets + static_cast<std::size_t>(slot / 4) * static_cast<std::size_t>(tree.packetSize) +
                    sizeof word * static_cast<std::size_t>(slot % 4),
                sizeof word);
    return word;
}

// Every object of a tree lies in the slots of exactly one leaf lane; a leaf
// reaches no more packets than its runs of one kind need on their own, so
// sharing packets with neighbours costs the walk no packet test; and the
// packets are shared.
TEST(WideBVH, LeafLanesShareThePacketsOfTheirNeighbours)
{
    RandomScene scene(11);
    scene.fill(1500, 10.0);
    const ObjectArray objects = scene.array();
    const WideBVH wide = buildOn(4, objects);
    std::vector<int> seen(static_cast<std::size_t>(objects.count), 0);
    int32_t inTrees = 0;
    for (const WideTree& tree : wide.trees) {
        int32_t packetsAlone = 0;
        for (int32_t n = 0; n < tree.nodeCount; ++n) {
            const WideNode& node = tree.nodes[n];
            for (int lane = 0; lane < node.childCount; ++lane) {
                if (node.count[lane] == 0)
                    continue;
                const int32_t first = node.child[lane];
                const int32_t end = first + node.count[lane];
                ASSERT_LE(end, tree.packetCount * 4);
                int32_t needed = 0;
                int32_t run = 0;
                uint32_t kind = ~0u;
                for (int32_t slot = first; slot < end; ++slot) {
                    const uint32_t word = laneWord(tree, slot);
                    if (word == ~0u)
                        continue;
                    ++seen[word >> 2];
                    ++inTrees;
                    if ((word & 3) != kind) {
                        needed += (run + 3) / 4;
                        run = 0;
                    }
                    kind = word & 3;
                    ++run;
                }
                needed += (run + 3) / 4;
                packetsAlone += needed;
                EXPECT_EQ((end - 1) / 4 - first / 4 + 1, needed) << "leaf at slot " << first;
            }
        }
        EXPECT_LT(tree.packetCount, packetsAlone);
    }
    EXPECT_EQ(inTrees, objects.count - wide.unbounded.count);
    for (int32_t i = 0; i < objects.count; ++i)
        EXPECT_LE(seen[static_cast<std::size_t>(i)], 1) << "object " << i;
    WideBVH_destroy(wide);
}

TEST(WideBVH, ObjectsWithoutFiniteBoundsAreAskedByEveryRay)
{
    RandomScene scene(3);
    RandomScene_addUnboundedThenBounded(scene);
    const WideBVH wide = buildOn(1, scene.array());
    ASSERT_EQ(wide.unbounded.count, 3);
    for (const InstructionSet set : RandomScene_instructionSets()) {
        HitData hit;
        // The plane, below, is nearer than the sphere ahead for a ray going down steeply.
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{0, 0, 0}, Vector_normalize(Vector{0, -1, 0.1f})}, &hit,
                                     set),
                  0);
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{0, 0, 0}, {0, 0, 1}}, &hit, set), 3);
        EXPECT_EQ(hit.distance, 4.0f);
    }
    WideBVH_destroy(wide);
}

// Coincident surfaces hit at exactly the same distance from many leaves: the
// lower index wins, whatever order the walk meets them in.
TEST(WideBVH, EqualDistancesGoToTheLowerIndex)
{
    RandomScene scene(5);
    for (int copy = 0; copy < 40; ++copy) {
        scene.addTriangle({-1, -1, 3}, {1, -1, 3}, {-1, 1, 3});
        scene.addSphere({0, 0, 6}, 1.0f);
    }
    const WideBVH wide = buildOn(1, scene.array());
    for (const InstructionSet set : RandomScene_instructionSets()) {
        HitData hit;
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{-0.5f, -0.5f, 0}, {0, 0, 1}}, &hit, set), 0);
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{0, 0, 10}, {0, 0, -1}}, &hit, set), 1);
        EXPECT_EQ(hit.distance, 3.0f);
    }
    WideBVH_destroy(wide);
}

// Pairs of coincident triangles one behind another along the ray, the
// farthest pair first: many leaves of one node are entered, a farther one may
// lower the limit before a nearer one is tested, and the nearest pair's lower
// index must still win.
TEST(WideBVH, LeavesOfANodeInAnyOrderFindTheNearestLowerIndex)
{
    RandomScene scene(6);
    constexpr int pairs = 48;
    for (int pair = 0; pair < pairs; ++pair) {
        const float depth = static_cast<float>(pairs - pair);
        for (int copy = 0; copy < 2; ++copy)
            scene.addTriangle({-1, -1, depth}, {1, -1, depth}, {-1, 1, depth});
    }
    const WideBVH wide = buildOn(1, scene.array());
    for (const InstructionSet set : RandomScene_instructionSets()) {
        HitData hit;
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{-0.5f, -0.5f, 0}, {0, 0, 1}}, &hit, set), 2 * pairs - 2);
        EXPECT_EQ(hit.distance, 1.0f);
        EXPECT_EQ(WideBVH_nearestHit(&wide, scene.array(), {{-0.5f, -0.5f, 100}, {0, 0, -1}}, &hit, set), 0);
        EXPECT_EQ(hit.distance, 100.0f - pairs);
    }
    WideBVH_destroy(wide);
}

// Today's conservative cone test of one box, in double: the test each lane
// of a wide node must never be narrower than. The box is entered for limit
// when entry <= min(limit, exit).
struct ConeSpan {
    double entry;
    double exit;
};

ConeSpan coneSpan(const Ray& ray, double slope, double lowestDistance, const float lower[3], const float upper[3])
{
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double originSize = std::max({std::fabs(origin[0]), std::fabs(origin[1]), std::fabs(origin[2])});
    const double pad = Bounds_originSlope * originSize + 2.0 * slope * -lowestDistance + 1e-30;
    ConeSpan span{lowestDistance, std::numeric_limits<double>::infinity()};
    for (int axis = 0; axis < 3; ++axis) {
        const double plus = direction[axis] + slope;
        const double minus = direction[axis] - slope;
        const double tLower = (double{lower[axis]} - (origin[axis] + pad)) * (1.0 / plus);
        const double tUpper = (double{upper[axis]} - (origin[axis] - pad)) * (1.0 / minus);
        if (plus > 0.0)
            span.entry = std::max(span.entry, tLower);
        else
            span.exit = std::min(span.exit, tLower);
        if (minus > 0.0)
            span.exit = std::min(span.exit, tUpper);
        else
            span.entry = std::max(span.entry, tUpper);
    }
    return span;
}

bool coneOverlaps(const ConeSpan& span, double limit)
{
    return span.entry <= std::min(limit, span.exit) && limit == limit;
}

class LaneMaker {
public:
    explicit LaneMaker(uint32_t seed) : scene_(seed) {}

    // Directions of every kind: random, along an axis, with components
    // within the slope of 0, of either sign.
    Ray ray(double slope)
    {
        Vector direction = scene_.direction();
        const int kind = scene_.integer(0, 3);
        float* components[3] = {&direction.x, &direction.y, &direction.z};
        if (kind == 1) {
            direction = Vector{0, 0, 0};
            *components[scene_.integer(0, 2)] = scene_.chance(0.5) ? 1.0f : -1.0f;
        }
        if (kind == 2) {
            *components[scene_.integer(0, 2)] = static_cast<float>(scene_.uniform(-slope, slope));
            direction = Vector_normalize(direction);
        }
        return {scene_.point(scene_.chance(0.1) ? 1e6 : 20.0), direction};
    }

    // A box of any size, flat or a point now and then, mostly around a point
    // of the ray (ahead, behind or at its origin), else anywhere.
    void box(const Ray& ray, float lower[3], float upper[3])
    {
        const double size = std::pow(10.0, scene_.uniform(-6.0, 1.5));
        const float along = static_cast<float>(scene_.chance(0.1) ? 0.0 : scene_.uniform(-5.0, 100.0));
        const Vector nearRay = Vector_add(Vector_add(ray.origin, Vector_multiply(along, ray.direction)),
                                          scene_.point(size * scene_.uniform(0.0, 2.0)));
        const Vector center = scene_.chance(0.8) ? nearRay : scene_.point(scene_.chance(0.2) ? 1e4 : 30.0);
        const float c[3] = {center.x, center.y, center.z};
        for (int axis = 0; axis < 3; ++axis) {
            const double half = scene_.chance(0.1) ? 0.0 : size * scene_.uniform(0.0, 1.0);
            lower[axis] = static_cast<float>(c[axis] - half);
            upper[axis] = static_cast<float>(c[axis] + half);
        }
    }

    double uniform(double low, double high) { return scene_.uniform(low, high); }
    int integer(int low, int high) { return scene_.integer(low, high); }

private:
    RandomScene scene_;
};

// A float limit just at, below or above a double value, as the walk's limits are floats.
float floatNear(double value, int steps)
{
    float limit = static_cast<float>(value);
    for (; steps > 0; --steps)
        limit = std::nextafter(limit, INFINITY);
    for (; steps < 0; ++steps)
        limit = std::nextafter(limit, -INFINITY);
    return limit;
}

// The cone test's lanes of a node, bit i for lane i.
int coneLanes(const WideNode& node, const Ray& ray, double slope, double lowestDistance, float limit)
{
    int lanes = 0;
    for (int lane = 0; lane < node.childCount; ++lane) {
        float lower[3];
        float upper[3];
        for (int axis = 0; axis < 3; ++axis) {
            lower[axis] = node.bounds[0][axis][lane];
            upper[axis] = node.bounds[1][axis][lane];
        }
        lanes |= (coneOverlaps(coneSpan(ray, slope, lowestDistance, lower, upper), limit) ? 1 : 0) << lane;
    }
    return lanes;
}

// What the lanes of many nodes passed: the cone test's lanes, and those the
// lanes passed beyond them.
struct LaneTally {
    long cases = 0;
    long passes = 0;
    long extra = 0;
    long failures = 0;
};

// The lanes of node for ray on every instruction set: every lane the cone
// test passes, no empty lane, the same lanes on every set. Returns them.
int checkLanes(const WideNode& node, const Ray& ray, double slope, float lowestDistance, float limit,
               LaneTally& tally)
{
    const int expected = coneLanes(node, ray, slope, lowestDistance, limit);
    ++tally.cases;
    tally.passes += __builtin_popcount(static_cast<unsigned>(expected));
    int first = -1;
    for (const InstructionSet set : RandomScene_instructionSets()) {
        const int actual = WideBVH_overlappingLanes(&node, ray, slope, lowestDistance, limit, set);
        if (first < 0) {
            first = actual;
            tally.extra += __builtin_popcount(static_cast<unsigned>(actual & ~expected));
        }
        const bool good = (actual & expected) == expected && actual >> node.childCount == 0 && actual == first;
        if (!good && ++tally.failures <= 5)
            ADD_FAILURE() << InstructionSet_name(set) << ": lanes " << actual << ", the cone test's " << expected
                          << ", the first set's " << first << "; ray (" << ray.origin.x << ", " << ray.origin.y
                          << ", " << ray.origin.z << ") (" << ray.direction.x << ", " << ray.direction.y << ", "
                          << ray.direction.z << "), slope " << slope << ", lowest " << lowestDistance << ", limit "
                          << limit;
    }
    return first;
}

void setLane(WideNode& node, int lane, const float lower[3], const float upper[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        node.bounds[0][axis][lane] = lower[axis];
        node.bounds[1][axis][lane] = upper[axis];
    }
}

// The slopes of the flat and the round objects' trees, nudged as the trees' are.
const double treeSlopes[] = {32.0 * 0x1p-24 * (1.0 + 0x1p-30) + 0x1p-60, 0.002 * (1.0 + 0x1p-30) + 0x1p-60};

TEST(WideBVH, LanesPassEveryBoxTheConeTestPasses)
{
    LaneMaker maker(11);
    LaneTally tally;
    LaneTally nearAxisTally;
    for (int trial = 0; trial < 4000 * RandomScene_workScale; ++trial) {
        const double slope = treeSlopes[maker.integer(0, 1)];
        const float lowestDistance = maker.integer(0, 1) == 0 ? 0.0f : -static_cast<float>(maker.uniform(0.0, 0.5));
        const Ray ray = maker.ray(slope);
        WideNode node{};
        node.childCount = maker.integer(1, WideNode_width);
        float lower[3];
        float upper[3];
        for (int lane = 0; lane < WideNode_width; ++lane) {
            maker.box(ray, lower, upper);
            setLane(node, lane, lower, upper);
        }
        // Limits: none, random, NaN, and at, just below and just above where
        // the cone enters a box.
        const int lane = maker.integer(0, node.childCount - 1);
        for (int axis = 0; axis < 3; ++axis) {
            lower[axis] = node.bounds[0][axis][lane];
            upper[axis] = node.bounds[1][axis][lane];
        }
        const double entry = coneSpan(ray, slope, lowestDistance, lower, upper).entry;
        const float limits[] = {INFINITY,           static_cast<float>(maker.uniform(0.0, 100.0)), NAN,
                                floatNear(entry, 0), floatNear(entry, -1), floatNear(entry, 1)};
        // Where a component lies within the slope of 0 the lanes leave out
        // an entry the cone test has and pass more anyway.
        const bool nearAxis = std::fabs(ray.direction.x) <= slope || std::fabs(ray.direction.y) <= slope ||
                              std::fabs(ray.direction.z) <= slope;
        for (const float limit : limits)
            checkLanes(node, ray, slope, lowestDistance, limit, nearAxis ? nearAxisTally : tally);
    }
    EXPECT_EQ(tally.failures + nearAxisTally.failures, 0);
    // Both answers must be common, or the comparison says little. The float
    // test passes more: its rounding (some 1e-7 of the distance) is as large
    // as the pad and the boxes of a micrometre far out, which are many here.
    EXPECT_GT(tally.passes, tally.cases / 4);
    EXPECT_LT(tally.passes, tally.cases * 3);
    EXPECT_LT(tally.extra * 8, tally.passes);
}

// Boxes whose faces lie within a few floats of where the float test's
// rounding decides: the padded origins, where a face's term equals the lowest
// distance or a limit, and far away; rays along an axis and within or just
// beyond the slope of it.
class EdgeMaker {
public:
    explicit EdgeMaker(uint32_t seed) : maker_(seed) {}

    float lowestDistance()
    {
        const float choices[] = {0.0f, -1e-3f, -static_cast<float>(maker_.uniform(0.0, 0.5)), -1e-30f};
        return choices[maker_.integer(0, 3)];
    }

    Ray ray(double slope)
    {
        Ray ray = maker_.ray(slope);
        float* components[3] = {&ray.direction.x, &ray.direction.y, &ray.direction.z};
        // A component at the float nearest the slope or a few floats off it.
        if (maker_.integer(0, 2) == 0) {
            const float near = floatNear(slope, maker_.integer(-2, 2));
            *components[maker_.integer(0, 2)] = maker_.integer(0, 1) == 0 ? near : -near;
        }
        const double scales[] = {1.0, 1e-20, 1e6, 1e12};
        const double scale = scales[maker_.integer(0, 3)];
        ray.origin = {static_cast<float>(ray.origin.x * scale), static_cast<float>(ray.origin.y * scale),
                      static_cast<float>(ray.origin.z * scale)};
        return ray;
    }

    // A face near one of the places where the rounding of the float test
    // decides along axis, for the limit given.
    float face(const Ray& ray, double slope, double lowestDistance, double limit, int axis)
    {
        const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
        const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        const double originSize = std::max({std::fabs(origin[0]), std::fabs(origin[1]), std::fabs(origin[2])});
        const double pad = Bounds_originSlope * originSize + 2.0 * slope * -lowestDistance + 1e-30;
        const double plus = direction[axis] + slope;
        const double minus = direction[axis] - slope;
        const double lowerOrigin = origin[axis] + pad;
        const double upperOrigin = origin[axis] - pad;
        const double places[] = {lowerOrigin,
                                 upperOrigin,
                                 lowerOrigin + lowestDistance * plus,
                                 upperOrigin + lowestDistance * minus,
                                 lowerOrigin + limit * plus,
                                 upperOrigin + limit * minus,
                                 maker_.integer(0, 1) == 0 ? 1e30 : -1e30,
                                 maker_.integer(0, 1) == 0 ? 3e38 : -3e38};
        const int place = maker_.integer(0, 7);
        if (place == 7 && maker_.integer(0, 1) == 0)
            return maker_.integer(0, 1) == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
        return floatNear(places[place], maker_.integer(-3, 3));
    }

    double uniform(double low, double high) { return maker_.uniform(low, high); }
    int integer(int low, int high) { return maker_.integer(low, high); }

private:
    LaneMaker maker_;
};

TEST(WideBVH, LanesPassTheBoxesBesideTheFloatTestsRounding)
{
    EdgeMaker maker(23);
    LaneTally tally;
    for (int trial = 0; trial < 4000 * RandomScene_workScale; ++trial) {
        const double slope = treeSlopes[maker.integer(0, 1)];
        const float lowestDistance = maker.lowestDistance();
        const Ray ray = maker.ray(slope);
        const float limit = maker.integer(0, 3) == 0 ? INFINITY : static_cast<float>(maker.uniform(0.0, 100.0));
        WideNode node{};
        node.childCount = WideNode_width;
        for (int lane = 0; lane < WideNode_width; ++lane) {
            float lower[3];
            float upper[3];
            for (int axis = 0; axis < 3; ++axis) {
                const float a = maker.face(ray, slope, lowestDistance, limit, axis);
                const float b = maker.integer(0, 3) == 0 ? a : maker.face(ray, slope, lowestDistance, limit, axis);
                lower[axis] = std::min(a, b);
                upper[axis] = std::max(a, b);
            }
            setLane(node, lane, lower, upper);
        }
        checkLanes(node, ray, slope, lowestDistance, limit, tally);
    }
    EXPECT_EQ(tally.failures, 0);
    EXPECT_GT(tally.passes, tally.cases / 4);
}

// A slope so small that an inverse lies beyond float range, and faces so far
// out that a difference would: those rays keep the double test, which gives
// the cone test's lanes exactly where no direction lies within the slope.
TEST(WideBVH, RaysWhoseConstantsDoNotFitInFloatKeepTheDoubleTest)
{
    LaneMaker maker(31);
    LaneTally tally;
    for (int trial = 0; trial < 400 * RandomScene_workScale; ++trial) {
        const bool tinySlope = trial % 2 == 0;
        const double slope = tinySlope ? 1e-45 : treeSlopes[0];
        Ray ray = maker.ray(treeSlopes[1]);
        if (tinySlope)
            ray.direction.y = maker.integer(0, 1) == 0 ? 2e-39f : -2e-39f;
        else
            ray.origin = Vector_multiply(1e32f, ray.origin);
        const bool exact = std::fabs(ray.direction.x) > slope && std::fabs(ray.direction.y) > slope &&
                           std::fabs(ray.direction.z) > slope;
        WideNode node{};
        node.childCount = WideNode_width;
        for (int lane = 0; lane < WideNode_width; ++lane) {
            float lower[3];
            float upper[3];
            maker.box(ray, lower, upper);
            // Beside an origin beyond 2^103, a face at the end of float range.
            if (!tinySlope && lane == 0) {
                const int axis = maker.integer(0, 2);
                lower[axis] = -std::numeric_limits<float>::max();
                upper[axis] = std::numeric_limits<float>::max();
            }
            setLane(node, lane, lower, upper);
        }
        const float limit = maker.integer(0, 1) == 0 ? INFINITY : static_cast<float>(maker.uniform(0.0, 100.0));
        const int lanes = checkLanes(node, ray, slope, 0.0f, limit, tally);
        if (exact) {
            EXPECT_EQ(lanes, coneLanes(node, ray, slope, 0.0, limit)) << "trial " << trial;
        }
    }
    EXPECT_EQ(tally.failures, 0);
    EXPECT_GT(tally.passes, tally.cases / 4);
    // Along +x from -1e32, beyond 2^103, to a box just below the end of
    // float range: in float the difference of its lower face and the origin
    // overflows to an entry of +infinity where the double entry lies below
    // the limit.
    const float floatMax = std::numeric_limits<float>::max();
    const Ray ray{{-1e32f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    WideNode node{};
    node.childCount = 1;
    const float lower[3] = {std::nextafter(floatMax, 0.0f), -1.0f, -1.0f};
    const float upper[3] = {floatMax, 1.0f, 1.0f};
    setLane(node, 0, lower, upper);
    EXPECT_EQ(coneLanes(node, ray, treeSlopes[0], 0.0, floatMax), 1);
    EXPECT_EQ(checkLanes(node, ray, treeSlopes[0], 0.0f, floatMax, tally), 1);
}

}  // namespace

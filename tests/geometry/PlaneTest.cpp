/*
 * Checks planes in two steps: what Plane_create stores, and what Plane_rayHitData answers for a
 * ray. Tables of cases feed the parameterised tests, and single tests cover the scene's number
 * form, image pigments and a zero normal. Expected floats are compared exactly, so the inputs are
 * chosen to give exact results.
 */
#include "geometry/Plane.h"

#include <gtest/gtest.h>

#include "geometry/GeometryTestSupport.h"

namespace {

const Color flat{10, 20, 30};

// For a miss, distance and normal are placeholders that are not compared.
struct PlaneCase {
    const char* name;
    Ray ray;
    int32_t hit;
    float distance;
    Vector normal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlaneCase.
void PrintTo(const PlaneCase& c, std::ostream* os)
{
    *os << describe(c.ray) << ": " << describeHit(c.hit, c.distance, c.normal);
}

// The plane y = 0 with normal +y.
const PlaneCase planeCases[] = {
    {"from the normal side", {{0, 5, 0}, {0, -1, 0}}, 1, 5, {0, 1, 0}},
    {"from the other side the normal turns", {{0, -5, 0}, {0, 1, 0}}, 1, 5, {0, -1, 0}},
    {"parallel", {{0, 5, 0}, {1, 0, 0}}, 0, 0, {}},
    {"in the plane", {{0, 0, 0}, {1, 0, 0}}, 0, 0, {}},
    {"pointing away", {{0, 5, 0}, {0, 1, 0}}, 0, 0, {}},
    {"starting on the plane", {{3, 0, 4}, {0, 1, 0}}, 1, 0, {0, -1, 0}},
    // t is measured in lengths of the direction.
    {"direction of length 2", {{0, 5, 0}, {0, -2, 0}}, 1, 2.5f, {0, 1, 0}},
};

class PlaneHit : public testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneHit, TwoSided)
{
    const PlaneCase& c = GetParam();
    const Plane* plane = Plane_create({0, 1, 0}, {0, 0, 0}, Pigment_createColor(flat), 0, 1);
    // HitData takes its flag last, whereas the case lists it before the distance.
    expectSameHit(Plane_rayHitData(plane, c.ray), HitData{c.distance, c.normal, flat, c.hit});
}

// GoogleTest needs unique names, and CaseName drops spaces and punctuation, so two names must
// differ in more than those.
INSTANTIATE_TEST_SUITE_P(Plane, PlaneHit, testing::ValuesIn(planeCases), CaseName{});

// The expected distance is the dot product of the unit normal and the point, so it carries a sign:
// (0, 0, -1) . (0, 0, 3) = -3.
struct PlaneRecordCase {
    const char* name;
    Vector normalGiven, pointGiven;
    Vector normal;
    float distanceFromOrigin;
};

void PrintTo(const PlaneRecordCase& c, std::ostream* os)
{
    *os << "normal " << describe(c.normalGiven) << ", point " << describe(c.pointGiven) << ": unit normal "
        << describe(c.normal) << ", distance " << c.distanceFromOrigin;
}

// The scene's plane { n, d } passes n and (0, 0, d); plane_point { p, n } passes n and p.
const PlaneRecordCase planeRecordCases[] = {
    {"plane 020 3 contains the origin", {0, 2, 0}, {0, 0, 3}, {0, 1, 0}, 0},
    {"plane 00m2 3 is z 3", {0, 0, -2}, {0, 0, 3}, {0, 0, -1}, -3},
    {"plane_point 123 005 is z 3", {0, 0, 5}, {1, 2, 3}, {0, 0, 1}, 3},
};

class PlaneRecord : public testing::TestWithParam<PlaneRecordCase> {};

TEST_P(PlaneRecord, UnitNormalPointAndDistance)
{
    const PlaneRecordCase& c = GetParam();
    const Plane* plane =
        Plane_create(c.normalGiven, c.pointGiven, Pigment_createColor(flat), 0.25f, 0.75f);
    EXPECT_EQ(plane->normal, c.normal);
    // The point is kept as given, not moved to the foot of the perpendicular from the origin.
    EXPECT_EQ(plane->point, c.pointGiven);
    EXPECT_EQ(plane->distanceFromOrigin, c.distanceFromOrigin);
    EXPECT_EQ(plane->reflection, 0.25f);
    EXPECT_EQ(plane->diffuse, 0.75f);
}

INSTANTIATE_TEST_SUITE_P(Plane, PlaneRecord, testing::ValuesIn(planeRecordCases), CaseName{});

TEST(Plane, PlaneItemTakesItsNumberAsTheZOfAPoint)
{
    // plane { <0, 0, -2>, 3 } is z = 3, met from the origin at distance 3 on
    // the side its normal points to.
    const Plane* plane = Plane_create({0, 0, -2}, {0, 0, 3}, Pigment_createColor(flat), 0, 1);
    // With unit normal (0, 0, -1) and distance -3, the ray gives t = -3 / -1 = 3.
    const HitData h = Plane_rayHitData(plane, {{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(h.hit, 1);
    EXPECT_EQ(h.distance, 3.0f);
    EXPECT_EQ(h.normal, (Vector{0, 0, -1}));
}

TEST(Plane, ImageMapPigmentShowsGrey)
{
    // The blue of this image is 77 throughout, so the grey expected below cannot have been read
    // from it.
    const TestImage image(2, 2);
    const Plane* plane = Plane_create({0, 1, 0}, {0, 0, 0}, image.pigment(), 0, 1);
    const HitData h = Plane_rayHitData(plane, {{0, 5, 0}, {0, -1, 0}});
    ASSERT_EQ(h.hit, 1);
    EXPECT_EQ(h.color, (Color{127, 127, 127}));
}

// A zero vector has no direction, so no unit normal can be made from it.
TEST(Plane, ZeroNormalIsFatal)
{
    expectFatal([] { Plane_create({0, 0, 0}, {0, 0, 1}, Pigment_createColor(flat), 0, 1); }, "0");
}

}  // namespace

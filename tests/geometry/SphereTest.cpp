#include "geometry/Sphere.h"

#include <gtest/gtest.h>

#include "geometry/GeometryTestSupport.h"

namespace {

const Vector defaultPole{0, 1, 0};
const Vector defaultEquator{1, 0, 0};
const Color grey{127, 127, 127};

Sphere* flatSphere(Vector center, float radius)
{
    return Sphere_create(center, radius, defaultPole, defaultEquator, Pigment_createColor(grey),
                         0.0f, 1.0f);
}

struct SphereCase {
    const char* name;
    Vector center;
    float radius;
    Ray ray;
    int32_t hit;
    float distance;
    Vector normal;
};

void PrintTo(const SphereCase& c, std::ostream* os)
{
    *os << "centre " << describe(c.center) << ", radius " << c.radius << ", " << describe(c.ray) << ": "
        << describeHit(c.hit, c.distance, c.normal);
}

const SphereCase sphereCases[] = {
    {"outside, ahead", {0, 0, 5}, 1, {{0, 0, 0}, {0, 0, 1}}, 1, 4, {0, 0, -1}},
    {"from the centre: inward normal", {0, 0, 5}, 1, {{0, 0, 5}, {0, 0, 1}}, 1, 1, {0, 0, -1}},
    {"inside off centre, forwards", {0, 0, 5}, 2, {{0, 0, 4}, {0, 0, 1}}, 1, 3, {0, 0, -1}},
    {"inside off centre, backwards", {0, 0, 5}, 2, {{0, 0, 4}, {0, 0, -1}}, 1, 1, {0, 0, 1}},
    {"behind the origin", {0, 0, 5}, 1, {{0, 0, 0}, {0, 0, -1}}, 0, 0, {}},
    {"passing beside", {0, 0, 5}, 1, {{0, 2, 0}, {0, 0, 1}}, 0, 0, {}},
    {"tangent", {0, 0, 5}, 1, {{0, 1, 0}, {0, 0, 1}}, 1, 5, {0, 1, 0}},
    {"on the surface counts as outside", {0, 0, 5}, 1, {{0, 0, 4}, {0, 0, 1}}, 1, 0, {0, 0, -1}},
    {"negative radius turns the normal", {0, 0, 5}, -1, {{0, 0, 0}, {0, 0, 1}}, 1, 4, {0, 0, 1}},
    // The centre lies 0.002 behind the origin, beyond the 0.001 tolerance,
    // although the near root would exist.
    {"beyond the tolerance", {0, 0, 5}, 0.001f, {{0, 0, 5.002f}, {0, 0, 1}}, 0, 0, {}},
};

class SphereHit : public testing::TestWithParam<SphereCase> {};

TEST_P(SphereHit, DistanceAndNormal)
{
    const SphereCase& c = GetParam();
    expectSameHit(Sphere_rayHitData(flatSphere(c.center, c.radius), c.ray),
                  HitData{c.distance, c.normal, grey, c.hit});
}

INSTANTIATE_TEST_SUITE_P(Sphere, SphereHit, testing::ValuesIn(sphereCases), CaseName{});

TEST(Sphere, TinySphereJustBehindTheOriginIsHitAtANegativeDistance)
{
    // The centre is 0.0005 behind the origin: within the tolerance, so the near
    // root, about -0.0006, is reported.
    const HitData h =
        Sphere_rayHitData(flatSphere({0, 0, 5}, 0.0001f), {{0, 0, 5.0005f}, {0, 0, 1}});
    ASSERT_EQ(h.hit, 1);
    EXPECT_LT(h.distance, 0.0f);
    EXPECT_GE(h.distance, -0.002f);
    EXPECT_NEAR(h.distance, -0.0006f, 1e-6f);
    EXPECT_NEAR(h.normal.z, -1.0f, 1e-2f);
}

TEST(Sphere, DistanceIsTheFloatSumOfBAndTheRootRoundedToFloat)
{
    // The root is sqrt of the float discriminant rounded to a float, then
    // added to b in float; forming b -/+ sqrt(disc) in double and rounding
    // once would give 1.69999969 and 2.60000014.
    const HitData outside = Sphere_rayHitData(flatSphere({0, 0, 2}, 0.3f), {{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(outside.hit, 1);
    EXPECT_EQ(outside.distance, 1.69999981f);
    const HitData inside = Sphere_rayHitData(flatSphere({0, 0, 1}, 1.6f), {{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(inside.hit, 1);
    EXPECT_EQ(inside.distance, 2.5999999f);
}

TEST(Sphere, CreateStoresTheRecordWithUnitPoleAndEquator)
{
    const Sphere* s = Sphere_create({1, 2, 3}, 3, {0, 4, 0}, {0, 0, -2},
                                    Pigment_createColor({1, 2, 3}), 0.25f, 0.75f);
    EXPECT_EQ(s->center, (Vector{1, 2, 3}));
    EXPECT_EQ(s->radius, 3.0f);
    EXPECT_EQ(s->radiusSquared, 9.0f);
    EXPECT_EQ(s->pole, (Vector{0, 1, 0}));
    EXPECT_EQ(s->equator, (Vector{0, 0, -1}));
    EXPECT_EQ(Pigment_color(s->pigment), (Color{1, 2, 3}));
    EXPECT_EQ(s->reflection, 0.25f);
    EXPECT_EQ(s->diffuse, 0.75f);
}

TEST(Sphere, ZeroPoleOrEquatorIsFatal)
{
    const Pigment pigment = Pigment_createColor(grey);
    const Vector zero{0, 0, 0};
    expectFatal([&] { Sphere_create({0, 0, 5}, 1, zero, defaultEquator, pigment, 0, 1); }, "0");
    expectFatal([&] { Sphere_create({0, 0, 5}, 1, defaultPole, zero, pigment, 0, 1); }, "0");
}

struct TexelCase {
    const char* name;
    Ray ray;  // hits the unit sphere at the origin
    uint32_t column, row;
};

void PrintTo(const TexelCase& c, std::ostream* os)
{
    *os << describe(c.ray) << ": texel " << c.column << ", " << c.row;
}

// An 8 x 4 image: columns are 7 * u and rows 3 * v, truncated.
const TexelCase texelCases[] = {
    // phi = acos(-1) rounds above pi, so v is a tiny negative, not the pole:
    // a = 0, theta = 0.25, (Q x P) . N = 0 gives u = 0.75, column 5.25.
    {"normal plus y", {{0, 5, 0}, {0, -1, 0}}, 5, 0},
    {"normal minus y is the pole v 1", {{0, -5, 0}, {0, 1, 0}}, 0, 3},
    // v = 0.5; a = 1, theta = 0, (Q x P) . N = 0 gives u = 1.
    {"normal plus x", {{5, 0, 0}, {-1, 0, 0}}, 7, 1},
    // (Q x P) . N > 0: u = theta = 0.25, column 1.75.
    {"normal plus z", {{0, 0, 5}, {0, 0, -1}}, 1, 1},
    {"normal minus z", {{0, 0, -5}, {0, 0, 1}}, 5, 1},
    // a clamps to -1: theta = 0.5, u = 0.5, column 3.5.
    {"normal minus x", {{-5, 0, 0}, {1, 0, 0}}, 3, 1},
    // From inside the normal at +y points inwards, to -y: the pole v = 1.
    {"inside towards plus y", {{0, 0, 0}, {0, 1, 0}}, 0, 3},
};

class SphereTexel : public testing::TestWithParam<TexelCase> {};

TEST_P(SphereTexel, DefaultPoleAndEquator)
{
    const TestImage image(8, 4);
    const Sphere* s =
        Sphere_create({0, 0, 0}, 1, defaultPole, defaultEquator, image.pigment(), 0, 1);
    const HitData h = Sphere_rayHitData(s, GetParam().ray);
    ASSERT_EQ(h.hit, 1);
    EXPECT_EQ(h.color, TestImage::texel(GetParam().column, GetParam().row));
}

INSTANTIATE_TEST_SUITE_P(Sphere, SphereTexel, testing::ValuesIn(texelCases), CaseName{});

TEST(Sphere, NormalBeyondThePoleByRoundingFallsOnTheFirstTexel)
{
    // Hit head-on at the pole (0, 1, 2) / |(0, 1, 2)|, N . P rounds above 1:
    // phi and every coordinate after it are NaN, which picks column 0, row 0.
    const TestImage image(8, 4);
    const Sphere* s = Sphere_create({0, 0, 0}, 1, {0, 1, 2}, defaultEquator, image.pigment(), 0, 1);
    const Ray ray{Vector_multiply(5.0f, s->pole), Vector_multiply(-1.0f, s->pole)};
    const HitData h = Sphere_rayHitData(s, ray);
    ASSERT_EQ(h.hit, 1);
    ASSERT_GT(Vector_dotProduct(h.normal, s->pole), 1.0f);
    EXPECT_EQ(h.color, TestImage::texel(0, 0));
}

}  // namespace

/*
 * Checks triangles from their stored record to the colour of a hit. A hit is located by s and t,
 * its shares of edge1 and edge2 from the first corner; these decide whether it lies inside and
 * which texel it shows. Most rays run along +z at a triangle of constant z, so s and t can be
 * worked out by hand from x and y. The rest covers both ways of creating a triangle and the shapes
 * that are refused.
 */
#include "geometry/Triangle.h"

#include <gtest/gtest.h>

#include "geometry/GeometryTestSupport.h"

namespace {

const Color flat{10, 20, 30};

// Corners (0, 0, 5), (1, 0, 5), (0, 1, 5): s is x and t is y of a hit.
Triangle* unitTriangle(Pigment pigment)
{
    // Reflection and diffuse differ so that a swap would show when records are compared.
    return Triangle_createFromPoints({0, 0, 5}, {1, 0, 5}, {0, 1, 5}, pigment, 0.25f, 0.75f);
}

// Distance and normal are not listed, since they are the same for the hits of this table: 5 and
// (0, 0, -1).
struct TriangleCase {
    const char* name;
    float x, y;  // the ray runs along +z from (x, y, 0)
    int32_t hit;
};

void PrintTo(const TriangleCase& c, std::ostream* os)
{
    *os << "along +z from (" << c.x << ", " << c.y << ", 0): " << (c.hit ? "hit" : "miss");
}

// The rows pin down the rule s > 0, t > 0 and s + t <= 1. The third edge belongs to the triangle,
// as 0.25 + 0.75 = 1 hits, but the two edges at the first corner do not, so the three corners miss
// as well.
const TriangleCase triangleCases[] = {
    {"inside", 0.25f, 0.25f, 1},
    {"on the third edge, middle", 0.5f, 0.5f, 1},
    {"on the third edge, off middle", 0.25f, 0.75f, 1},
    {"on the edge along edge2", 0, 0.5f, 0},
    {"on the edge along edge1", 0.5f, 0, 0},
    {"beyond the third edge", 0.6f, 0.6f, 0},
    {"first corner", 0, 0, 0},
    {"second corner", 1, 0, 0},
    {"third corner", 0, 1, 0},
    {"outside beyond s", 1.5f, 0.1f, 0},
    {"outside below t", 0.5f, -0.1f, 0},
};

class TriangleHit : public testing::TestWithParam<TriangleCase> {};

TEST_P(TriangleHit, InsideCheck)
{
    const TriangleCase& c = GetParam();
    const HitData h =
        Triangle_rayHitData(unitTriangle(Pigment_createColor(flat)), {{c.x, c.y, 0}, {0, 0, 1}});
    // An assertion, because the fields below are worth comparing only when the flag is right.
    ASSERT_EQ(h.hit, c.hit);
    if (!c.hit)
        return;
    EXPECT_EQ(h.distance, 5.0f);
    // edge1 x edge2 points along +z; the hit reports the opposite normal because the ray comes
    // from the -z side.
    EXPECT_EQ(h.normal, (Vector{0, 0, -1}));
    EXPECT_EQ(h.color, flat);
}

INSTANTIATE_TEST_SUITE_P(Triangle, TriangleHit, testing::ValuesIn(triangleCases), CaseName{});

TEST(Triangle, PlaneBehindTheOriginMisses)
{
    // At (0.25, 0.25) the ray's line passes inside the triangle, so the first miss is due to the
    // plane z = 5 lying behind z = 10, not to the inside check.
    const Triangle* triangle = unitTriangle(Pigment_createColor(flat));
    EXPECT_EQ(Triangle_rayHitData(triangle, {{0.25f, 0.25f, 10}, {0, 0, 1}}).hit, 0);
    // From behind the plane the normal turns towards the ray.
    const HitData h = Triangle_rayHitData(triangle, {{0.25f, 0.25f, 10}, {0, 0, -1}});
    ASSERT_EQ(h.hit, 1);
    EXPECT_EQ(h.distance, 5.0f);
    EXPECT_EQ(h.normal, (Vector{0, 0, 1}));
}

// s and t also serve as x and y of the ray's origin, which works because unitTriangle has edges of
// length 1 along those axes.
struct TriangleTexelCase {
    const char* name;
    float s, t;
    uint32_t column, row;
};

void PrintTo(const TriangleTexelCase& c, std::ostream* os)
{
    *os << "s " << c.s << ", t " << c.t << ": texel " << c.column << ", " << c.row;
}

// A 5 x 5 image: column 4 * s, row 4 * t, truncated.
const TriangleTexelCase triangleTexelCases[] = {
    {"s t quarter", 0.25f, 0.25f, 1, 1},
    {"s quarter t half", 0.25f, 0.5f, 1, 2},
    {"truncated not rounded", 0.3f, 0.6f, 1, 2},
    {"near the second corner", 0.9f, 0.05f, 3, 0},
};

// The row s = 0.9 tells truncation from rounding: 4 * 0.9 = 3.6 must give column 3, not 4.
class TriangleTexel : public testing::TestWithParam<TriangleTexelCase> {};

TEST_P(TriangleTexel, ColumnFromSRowFromT)
{
    const TriangleTexelCase& c = GetParam();
    const TestImage image(5, 5);
    const HitData h =
        Triangle_rayHitData(unitTriangle(image.pigment()), {{c.s, c.t, 0}, {0, 0, 1}});
    // A row added to the table must keep s and t above 0 and their sum at most 1, or the test
    // stops here.
    ASSERT_EQ(h.hit, 1);
    EXPECT_EQ(h.color, TestImage::texel(c.column, c.row));
}

INSTANTIATE_TEST_SUITE_P(Triangle, TriangleTexel, testing::ValuesIn(triangleTexelCases),
                         CaseName{});

TEST(Triangle, RecordAndSupportingPlane)
{
    // Edges are the second and third corners minus the first: (3, 1, 1) - (1, 1, 1) = (2, 0, 0).
    // Their lengths differ, so mixed-up edges would show in the squares 4 and 9.
    const Triangle* triangle = Triangle_createFromPoints({1, 1, 1}, {3, 1, 1}, {1, 1, 4},
                                                         Pigment_createColor(flat), 0.25f, 0.75f);
    EXPECT_EQ(triangle->vertex, (Vector{1, 1, 1}));
    EXPECT_EQ(triangle->edge1, (Vector{2, 0, 0}));
    EXPECT_EQ(triangle->edge2, (Vector{0, 0, 3}));
    EXPECT_EQ(Pigment_color(triangle->pigment), flat);
    EXPECT_EQ(triangle->reflection, 0.25f);
    EXPECT_EQ(triangle->diffuse, 0.75f);
    EXPECT_EQ(triangle->edge1LengthSquared, 4.0f);
    EXPECT_EQ(triangle->edge2LengthSquared, 9.0f);
    EXPECT_EQ(triangle->edgeDot, 0.0f);
    // edge1 x edge2 = (2, 0, 0) x (0, 0, 3) = (0, -6, 0).
    const Plane* plane = triangle->supportingPlane;
    // The cross product scaled to length 1. Swapping the edges would turn it to +y and flip the
    // sign of the distance, which is (0, -1, 0) . (1, 1, 1) = -1.
    EXPECT_EQ(plane->normal, (Vector{0, -1, 0}));
    EXPECT_EQ(plane->point, (Vector{1, 1, 1}));
    EXPECT_EQ(plane->distanceFromOrigin, -1.0f);
    EXPECT_EQ(plane->reflection, 0.25f);
    EXPECT_EQ(plane->diffuse, 0.75f);
}

TEST(Triangle, NonOrthogonalEdgesUseTheProjection)
{
    // edge1 (2, 0, 0), edge2 (1, 1, 0): the hit (2, 0.5) is vertex + 0.75 edge1 + 0.5 edge2.
    const TestImage image(5, 5);
    const Triangle* triangle =
        Triangle_createFromPointAndVectors({0, 0, 5}, {2, 0, 0}, {1, 1, 0}, image.pigment(), 0, 1);
    // 2 * 1 + 0 * 1 = 2. Unlike in the triangles above, this is not zero, so s and t each depend
    // on both edges.
    EXPECT_EQ(triangle->edgeDot, 2.0f);
    const HitData h = Triangle_rayHitData(triangle, {{2, 0.5f, 0}, {0, 0, 1}});
    ASSERT_EQ(h.hit, 0);  // s + t = 1.25
    // 0.375 * (2, 0) + 0.25 * (1, 1) = (1, 0.25). Ignoring edgeDot would give s = 2 / 4 = 0.5 and
    // t = 1.25 / 2 = 0.625, a sum above 1 and so a miss.
    const HitData inside = Triangle_rayHitData(triangle, {{1, 0.25f, 0}, {0, 0, 1}});
    ASSERT_EQ(inside.hit, 1);  // s = 0.375, t = 0.25
    // 4 * 0.375 = 1.5 gives column 1, and 4 * 0.25 = 1 gives row 1.
    EXPECT_EQ(inside.color, TestImage::texel(1, 1));
}

TEST(Triangle, PointAndVectorsGivesTheSameRecordAsPoints)
{
    const Pigment pigment = Pigment_createColor(flat);
    const Triangle* a = unitTriangle(pigment);
    // These vectors are the corner differences of unitTriangle, and small whole numbers subtract
    // without rounding, so exact equality can be asked for.
    const Triangle* b =
        Triangle_createFromPointAndVectors({0, 0, 5}, {1, 0, 0}, {0, 1, 0}, pigment, 0.25f, 0.75f);
    EXPECT_EQ(a->vertex, b->vertex);
    EXPECT_EQ(a->edge1, b->edge1);
    EXPECT_EQ(a->edge2, b->edge2);
    EXPECT_EQ(Pigment_type(a->pigment), Pigment_type(b->pigment));
    EXPECT_EQ(Pigment_color(a->pigment), Pigment_color(b->pigment));
    EXPECT_EQ(a->reflection, b->reflection);
    EXPECT_EQ(a->diffuse, b->diffuse);
    EXPECT_EQ(a->edge1LengthSquared, b->edge1LengthSquared);
    EXPECT_EQ(a->edge2LengthSquared, b->edge2LengthSquared);
    EXPECT_EQ(a->edgeDot, b->edgeDot);
    EXPECT_EQ(a->supportingPlane->normal, (Vector{0, 0, 1}));
    EXPECT_EQ(b->supportingPlane->normal, a->supportingPlane->normal);
    EXPECT_EQ(b->supportingPlane->point, a->supportingPlane->point);
    // Checked against a number as well, because comparing a with b alone would miss an error
    // common to both: (0, 0, 1) . (0, 0, 5) = 5.
    EXPECT_EQ(b->supportingPlane->distanceFromOrigin, 5.0f);
}

// One table serves both create functions, so b and c change meaning with the flag.
struct DegenerateCase {
    const char* name;
    bool fromPoints;  // corners a, b, c; otherwise corner a and edges b, c
    Vector a, b, c;
};

// Every way to a cross product of the edges of length 0.
const DegenerateCase degenerateCases[] = {
    {"collinear corners", true, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
    {"coincident corners", true, {1, 2, 3}, {1, 2, 3}, {0, 1, 5}},
    {"a zero edge", false, {0, 0, 5}, {1, 0, 0}, {0, 0, 0}},
    {"parallel edges", false, {0, 0, 5}, {1, 0, 0}, {-2, 0, 0}},
    {"a cross product below the smallest float", false, {0, 0, 0}, {1e-23f, 0, 0}, {0, 1e-23f, 0}},
};

// Without a cross product of some length there is no normal for the supporting plane. In the last
// row both edges are non-zero, but 1e-23 * 1e-23 = 1e-46 is too small for a float and becomes 0.
TEST(Triangle, DegenerateTrianglesAreFatal)
{
    const Pigment pigment = Pigment_createColor(flat);
    for (const DegenerateCase& c : degenerateCases) {
        // The loop is a single test, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        expectFatal(
            [&] {
                if (c.fromPoints)
                    Triangle_createFromPoints(c.a, c.b, c.c, pigment, 0, 1);
                else
                    Triangle_createFromPointAndVectors(c.a, c.b, c.c, pigment, 0, 1);
            },
            "0");
    }
}

}  // namespace

#include "geometry/Bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

namespace {

using DoubleVector = BasicVector<double>;

const Pigment flat = Pigment_createColor({10, 20, 30});
const DoubleVector axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Seeded draws for the trials, made from the engine's raw bits rather than
// the standard distributions, whose results differ between libraries.
class Draw {
public:
    explicit Draw(uint64_t seed) : engine_(seed) {}

    double uniform(double low, double high)
    {
        return low + (high - low) * (static_cast<double>(engine_() >> 11) * 0x1p-53);
    }
    double logUniform(double low, double high)
    {
        return std::exp(uniform(std::log(low), std::log(high)));
    }
    bool chance(double p) { return uniform(0, 1) < p; }

    DoubleVector unitVector()
    {
        while (true) {
            const DoubleVector v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
            const double length = std::sqrt(Vector_dotProduct(v, v));
            if (length > 0.1 && length <= 1)
                return Vector_multiply(1 / length, v);
        }
    }

    // A unit vector perpendicular to the unit vector n.
    DoubleVector perpendicular(DoubleVector n)
    {
        while (true) {
            const DoubleVector c = Vector_crossProduct(n, unitVector());
            const double length = std::sqrt(Vector_dotProduct(c, c));
            if (length > 0.1)
                return Vector_multiply(1 / length, c);
        }
    }

private:
    std::mt19937_64 engine_;
};

Vector toFloat(DoubleVector v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

DoubleVector toDouble(Vector v)
{
    return {v.x, v.y, v.z};
}

// The float rounding of a unit vector, its length then moved off 1 by up to
// nearly the whole tolerance either way, as the promise allows.
Vector offUnitDirection(Draw& draw, DoubleVector unit)
{
    const double scale = 1 + draw.uniform(-0.49, 0.49) * Bounds_directionTolerance;
    return toFloat(Vector_multiply(scale, unit));
}

template <typename Real>
Real component(BasicVector<Real> v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

double maxAbs(Vector v)
{
    return std::max({std::fabs(double{v.x}), std::fabs(double{v.y}), std::fabs(double{v.z})});
}

// Checks the reported hits against the promise of one primitive's bounds
// after another and reports the first breaches. long double holds the point
// O + t D within 2^-64 of itself, far inside any slack, so a breach is the
// primitive's or the bounds' and not the check's.
class PromiseCheck {
public:
    // The bounds to check, and the primitive's own box, unpadded.
    void use(Bounds bounds, DoubleVector exactLow, DoubleVector exactHigh)
    {
        bounds_ = bounds;
        exactLow_ = exactLow;
        exactHigh_ = exactHigh;
    }

    void check(Ray ray, HitData h)
    {
        if (!h.hit || !inPromise(ray))
            return;
        ++hits_;
        const long double t = h.distance;
        const long double slack =
            bounds_.slope * std::fabs(t) + static_cast<long double>(Bounds_originSlope) * maxAbs(ray.origin);
        bool inside = true;
        bool beyondExact = false;
        for (int axis = 0; axis < 3; ++axis) {
            const long double point = component(ray.origin, axis) + t * component(ray.direction, axis);
            inside = inside && point >= component(bounds_.lower, axis) - slack &&
                     point <= component(bounds_.upper, axis) + slack;
            beyondExact = beyondExact || point < component(exactLow_, axis) || point > component(exactHigh_, axis);
        }
        const double normalLength = Vector_length(toDouble(h.normal));
        const bool normalKept = normalLength <= 1.02L + bounds_.normalGrowth * slack &&
                                (bounds_.normalGrowth != 0.0f || std::fabs(normalLength - 1) <= 5 * 0x1p-24);
        if (beyondExact)
            ++beyondExact_;
        if (inside && t >= bounds_.lowestDistance && normalKept)
            return;
        if (++breaches_ <= 3)
            ADD_FAILURE() << describe(ray, h, static_cast<double>(slack), normalLength);
    }

    // No breach, among enough hits and enough of them outside the
    // primitive's own box: the trials reach where the padding is needed, or
    // they would prove little.
    void expectKept(int leastHits, int leastBeyondExact) const
    {
        EXPECT_EQ(breaches_, 0);
        EXPECT_GE(hits_, leastHits);
        EXPECT_GE(beyondExact_, leastBeyondExact);
    }

private:
    static bool inPromise(Ray ray)
    {
        const DoubleVector d = toDouble(ray.direction);
        return maxAbs(ray.origin) <= Bounds_maxOrigin &&
               std::fabs(Vector_dotProduct(d, d) - 1) <= Bounds_directionTolerance;
    }

    std::string describe(Ray ray, HitData h, double slack, double normalLength) const
    {
        std::ostringstream text;
        text.precision(9);
        text << "hit outside the promise: origin (" << ray.origin.x << ", " << ray.origin.y << ", "
             << ray.origin.z << ") direction (" << ray.direction.x << ", " << ray.direction.y << ", "
             << ray.direction.z << ") distance " << h.distance << " normal length " << normalLength
             << "; box (" << bounds_.lower.x << ", " << bounds_.lower.y << ", " << bounds_.lower.z
             << ") to (" << bounds_.upper.x << ", " << bounds_.upper.y << ", " << bounds_.upper.z
             << ") slack " << slack << " lowest distance " << bounds_.lowestDistance;
        return text.str();
    }

    Bounds bounds_{};
    DoubleVector exactLow_{};
    DoubleVector exactHigh_{};
    int hits_ = 0;
    int beyondExact_ = 0;
    int breaches_ = 0;
};

// A ray from `from` through `to`, both in double, rounded as the promise allows.
Ray aimedRay(Draw& draw, DoubleVector from, DoubleVector to)
{
    return {toFloat(from), offUnitDirection(draw, Vector_normalize(Vector_subtract(to, from)))};
}

// Rays where a sphere's rounding shows: grazing its outline from near and
// far, starting on, just off or inside its surface, tangent to it there, and
// just in front of a sphere smaller than the tolerance that keeps a centre
// just behind the origin.
Ray sphereRay(Draw& draw, DoubleVector center, double radius)
{
    const DoubleVector toOrigin = draw.unitVector();
    switch (static_cast<int>(draw.uniform(0, 5))) {
    case 0: {
        // Past the outline at the square root of float precision of the distance.
        const double distance = radius * draw.logUniform(1.5, 1e7);
        const DoubleVector origin = Vector_add(center, Vector_multiply(distance, toOrigin));
        const double pass = radius * (1 + draw.uniform(-1e-3, 1e-3)) + distance * draw.uniform(-1, 8) * 0x1p-12;
        return aimedRay(draw, origin, Vector_add(center, Vector_multiply(pass, draw.perpendicular(toOrigin))));
    }
    case 1: {
        // On the surface or a rounding off it, in any direction.
        const DoubleVector origin =
            Vector_add(center, Vector_multiply(radius * (1 + draw.uniform(-1e-6, 1e-6)), toOrigin));
        return {toFloat(origin), offUnitDirection(draw, draw.unitVector())};
    }
    case 2: {
        // On the surface and nearly tangent to it.
        const DoubleVector origin = Vector_add(center, Vector_multiply(radius, toOrigin));
        const DoubleVector direction =
            Vector_add(draw.perpendicular(toOrigin), Vector_multiply(draw.uniform(-1e-3, 1e-3), toOrigin));
        return {toFloat(origin), offUnitDirection(draw, Vector_normalize(direction))};
    }
    case 3: {
        const DoubleVector origin = Vector_add(center, Vector_multiply(radius * draw.uniform(0, 1), toOrigin));
        return {toFloat(origin), offUnitDirection(draw, draw.unitVector())};
    }
    default: {
        // Leaving the sphere by up to a little more than the tolerance on b.
        const double distance = radius + draw.logUniform(1e-9, 2e-3);
        const DoubleVector origin = Vector_add(center, Vector_multiply(distance, toOrigin));
        const double away = draw.uniform(-0.1, 1.2) * 1e-3 / distance;
        const DoubleVector sideways =
            Vector_multiply(std::sqrt(std::max(0.0, 1 - away * away)), draw.perpendicular(toOrigin));
        return {toFloat(origin), offUnitDirection(draw, Vector_add(Vector_multiply(away, toOrigin), sideways))};
    }
    }
}

// From the coordinate origin or a hair off it, in any direction. For a
// primitive whose surface passes there the hits lie at distances near 0 from
// origins with tiny coordinates, where the slack is nothing and the box alone
// must hold them.
Ray rayFromTheCoordinateOrigin(Draw& draw, double size)
{
    const double offset = draw.chance(0.2) ? 0 : size * draw.logUniform(1e-30, 1e-3);
    return {toFloat(Vector_multiply(offset, draw.unitVector())), offUnitDirection(draw, draw.unitVector())};
}

DoubleVector axisOrAnyDirection(Draw& draw)
{
    const DoubleVector axis = axes[static_cast<int>(draw.uniform(0, 3))];
    return draw.chance(0.5) ? draw.unitVector() : Vector_multiply(draw.chance(0.5) ? 1.0 : -1.0, axis);
}

TEST(Bounds, SphereHitsLieInsideThePaddedBox)
{
    Draw draw(12);
    PromiseCheck check;
    for (int s = 0; s < 500; ++s) {
        const double radius = draw.logUniform(Bounds_minRadius, 1e12);
        const bool touchesTheCoordinateOrigin = draw.chance(0.2);
        // Centres up to ten million radii out: farther, the float spacing of
        // the coordinates would swallow the rays below.
        const double place =
            std::min(1e14, radius * (draw.chance(0.3) ? draw.logUniform(10, 1e7) : draw.uniform(0, 10)));
        const DoubleVector center = touchesTheCoordinateOrigin
                                        ? Vector_multiply(-radius, axisOrAnyDirection(draw))
                                        : Vector_multiply(place, draw.unitVector());
        const float signedRadius = static_cast<float>(draw.chance(0.2) ? -radius : radius);
        const Sphere* sphere = Sphere_create(toFloat(center), signedRadius, {0, 1, 0}, {1, 0, 0}, flat, 0, 1);
        const Bounds bounds = Bounds_createFromSphere(sphere);
        ASSERT_TRUE(Bounds_isFinite(bounds)) << "radius " << signedRadius;
        const DoubleVector exactCenter = toDouble(sphere->center);
        const double exactRadius = std::fabs(double{sphere->radius});
        const DoubleVector reach{exactRadius, exactRadius, exactRadius};
        check.use(bounds, Vector_subtract(exactCenter, reach), Vector_add(exactCenter, reach));
        for (int r = 0; r < 50; ++r) {
            const Ray ray = touchesTheCoordinateOrigin ? rayFromTheCoordinateOrigin(draw, exactRadius)
                                                       : sphereRay(draw, exactCenter, exactRadius);
            check.check(ray, Sphere_rayHitData(sphere, ray));
        }
    }
    check.expectKept(15000, 800);
}

// The unit normal of the triangle's plane, in double.
DoubleVector unitNormal(const Triangle* triangle)
{
    return Vector_normalize(Vector_crossProduct(toDouble(triangle->edge1), toDouble(triangle->edge2)));
}

// A point of the triangle's plane at edge coordinates (s, t).
DoubleVector pointAt(const Triangle* triangle, double s, double t)
{
    return Vector_add(toDouble(triangle->vertex), Vector_add(Vector_multiply(s, toDouble(triangle->edge1)),
                                                            Vector_multiply(t, toDouble(triangle->edge2))));
}

// Edge coordinates on one of the three edges or at a corner, nudged within
// the plane: mostly outwards, where the hits that rounding lets through lie,
// sometimes inwards or anywhere inside.
struct EdgeCoordinates {
    double s, t;
};

EdgeCoordinates nearAnEdge(Draw& draw)
{
    const double along = draw.chance(0.2) ? std::round(draw.uniform(0, 1)) : draw.uniform(0, 1);
    const double outward = (draw.chance(0.9) ? 1 : -1) * draw.logUniform(1e-9, 1e-2);
    switch (static_cast<int>(draw.uniform(0, 4))) {
    case 0:
        return {along, -outward};
    case 1:
        return {-outward, along};
    case 2:
        return {along + outward / 2, 1 - along + outward / 2};
    default: {
        const double s = draw.uniform(0, 1);
        return {s, draw.uniform(0, 1 - s)};
    }
    }
}

// Rays where a triangle's rounding shows: through a point on or a hair off an
// edge or a corner, from near and far and at grazing angles to the plane, and
// from such points themselves.
Ray triangleRay(Draw& draw, const Triangle* triangle)
{
    const double size = Vector_length(toDouble(triangle->edge1)) + Vector_length(toDouble(triangle->edge2));
    const EdgeCoordinates at = nearAnEdge(draw);
    const DoubleVector target = pointAt(triangle, at.s, at.t);
    if (draw.chance(0.25))
        return {toFloat(target), offUnitDirection(draw, draw.unitVector())};
    // From either side, at any angle down to nearly in the plane.
    const DoubleVector normal = unitNormal(triangle);
    const double rise = (draw.chance(0.5) ? 1 : -1) * draw.logUniform(1e-7, 1);
    const DoubleVector towards = Vector_add(Vector_multiply(rise, normal),
                                            Vector_multiply(std::sqrt(1 - rise * rise), draw.perpendicular(normal)));
    const double distance = size * (draw.chance(0.8) ? draw.logUniform(1e-5, 1e3) : draw.logUniform(1e3, 1e7));
    return aimedRay(draw, Vector_add(target, Vector_multiply(distance, towards)), target);
}

// Edges of lengths from 1e-6 to 1e9 at angles down to nearly the sharpest the
// bounds take, along the axes or not, the corners up to ten million sizes
// from the coordinate origin; or placed so that a point near an edge lies at
// the coordinate origin.
const Triangle* randomTriangle(Draw& draw, bool nearEdgeAtTheCoordinateOrigin)
{
    const double shortest = 1.01 * Bounds_minEdge;
    const double longest = Bounds_maxEdge / 1.01;
    const double length1 = draw.logUniform(shortest, longest);
    const double length2 = std::clamp(length1 * draw.logUniform(0.05, 20), shortest, longest);
    // Edges along the axes, or the whole triangle in a plane of them, put
    // edges and the plane itself on faces of the box.
    const int axis = static_cast<int>(draw.uniform(0, 3));
    const int kind = static_cast<int>(draw.uniform(0, 3));
    const DoubleVector a = kind == 0 ? draw.unitVector() : axes[axis];
    const DoubleVector b = kind == 2 ? axes[(axis + 1) % 3] : draw.perpendicular(a);
    // Half of them close to the sharpest angle, where the inside test errs most.
    const double sharpest = 1.05 / std::sqrt(Bounds_maxTriangleCondition);
    const double sine = draw.logUniform(sharpest, draw.chance(0.5) ? 4 * sharpest : 1);
    const double cosine = (draw.chance(0.5) ? 1 : -1) * std::sqrt(1 - sine * sine);
    const DoubleVector edge1 = Vector_multiply(length1, a);
    const DoubleVector edge2 =
        Vector_multiply(length2, Vector_add(Vector_multiply(cosine, a), Vector_multiply(sine, b)));
    DoubleVector vertex;
    if (nearEdgeAtTheCoordinateOrigin) {
        const EdgeCoordinates at = nearAnEdge(draw);
        vertex = Vector_multiply(-1.0, Vector_add(Vector_multiply(at.s, edge1), Vector_multiply(at.t, edge2)));
    } else {
        const double size = length1 + length2;
        const double place = std::min(1e14, size * (draw.chance(0.3) ? draw.logUniform(3, 1e7) : draw.uniform(0, 3)));
        vertex = Vector_multiply(place, draw.unitVector());
    }
    // Corners far out round the edges by more than the angle can take.
    if (draw.chance(0.5) || maxAbs(toFloat(vertex)) > 1e3 * std::min(length1, length2))
        return Triangle_createFromPointAndVectors(toFloat(vertex), toFloat(edge1), toFloat(edge2), flat, 0, 1);
    return Triangle_createFromPoints(toFloat(vertex), toFloat(Vector_add(vertex, edge1)),
                                     toFloat(Vector_add(vertex, edge2)), flat, 0, 1);
}

TEST(Bounds, TriangleHitsLieInsideThePaddedBox)
{
    Draw draw(34);
    PromiseCheck check;
    for (int n = 0; n < 500; ++n) {
        const bool nearEdgeAtTheCoordinateOrigin = draw.chance(0.3);
        const Triangle* triangle = randomTriangle(draw, nearEdgeAtTheCoordinateOrigin);
        const Bounds bounds = Bounds_createFromTriangle(triangle);
        ASSERT_TRUE(Bounds_isFinite(bounds));
        const DoubleVector corners[] = {pointAt(triangle, 0, 0), pointAt(triangle, 1, 0), pointAt(triangle, 0, 1)};
        const DoubleVector low{std::min({corners[0].x, corners[1].x, corners[2].x}),
                               std::min({corners[0].y, corners[1].y, corners[2].y}),
                               std::min({corners[0].z, corners[1].z, corners[2].z})};
        const DoubleVector high{std::max({corners[0].x, corners[1].x, corners[2].x}),
                                std::max({corners[0].y, corners[1].y, corners[2].y}),
                                std::max({corners[0].z, corners[1].z, corners[2].z})};
        check.use(bounds, low, high);
        const double size = Vector_length(toDouble(triangle->edge1)) + Vector_length(toDouble(triangle->edge2));
        for (int r = 0; r < 50; ++r) {
            const Ray ray = nearEdgeAtTheCoordinateOrigin ? rayFromTheCoordinateOrigin(draw, size)
                                                          : triangleRay(draw, triangle);
            check.check(ray, Triangle_rayHitData(triangle, ray));
        }
    }
    check.expectKept(6000, 1500);
}

// A plane perpendicular to an axis: its hits lie at its position on that
// axis up to the promised slack, from origins anywhere along the plane and up
// to the largest origin off it, along any direction, grazing ones with
// components below float's normal range included; its normal's other
// components are 0.
TEST(Bounds, AxisPlaneHitsLieAtItsPosition)
{
    Draw draw(56);
    int hits = 0;
    int breaches = 0;
    for (int p = 0; p < 1000; ++p) {
        const int axis = static_cast<int>(draw.uniform(0, 3));
        const double position = (draw.chance(0.5) ? 1 : -1) * (draw.chance(0.1) ? 0.0 : draw.logUniform(1e-30, 1e9));
        // Given normals of any length, so that the stored component is 1 or
        // a rounding off it.
        const DoubleVector given = Vector_multiply((draw.chance(0.5) ? 1 : -1) * draw.logUniform(1e-3, 1e3), axes[axis]);
        const Plane* plane = Plane_create(toFloat(given), toFloat(Vector_multiply(position, axes[axis])), flat, 0, 1);
        const Bounds bounds = Bounds_createFromPlane(plane);
        ASSERT_EQ(Bounds_isFinite(bounds), 0);
        const double lower = component(bounds.lower, axis);
        const double upper = component(bounds.upper, axis);
        ASSERT_TRUE(std::isfinite(lower) && std::isfinite(upper) && lower <= upper);
        ASSERT_LE(upper - lower, 1e-6 * std::fabs(lower) + 1e-40);
        for (int other = 0; other < 3; ++other)
            if (other != axis) {
                ASSERT_FALSE(std::isfinite(component(bounds.lower, other)));
                ASSERT_FALSE(std::isfinite(component(bounds.upper, other)));
            }
        const double m = std::max(std::fabs(lower), std::fabs(upper));
        for (int r = 0; r < 60; ++r) {
            // The origin off the plane by anything from below float's normal
            // range up to the largest origin, or by some multiple of the
            // plane's own distance, where the rounding shows most; and
            // anywhere along it.
            const double off = (draw.chance(0.5) ? 1 : -1) *
                               (draw.chance(0.5) ? draw.logUniform(1e-44, Bounds_maxOrigin)
                                                 : std::fabs(position) * draw.logUniform(1e-3, 1e3));
            DoubleVector origin = Vector_multiply(draw.logUniform(1e-3, 1e30), draw.unitVector());
            origin = Vector_add(Vector_subtract(origin, Vector_multiply(component(origin, axis), axes[axis])),
                                Vector_multiply(std::clamp(position + off, -Bounds_maxOrigin, Bounds_maxOrigin),
                                                axes[axis]));
            DoubleVector direction = draw.unitVector();
            if (draw.chance(0.3)) {
                // Grazing: the component along the axis tiny, or subnormal.
                const double tiny = draw.chance(0.5) ? draw.logUniform(1e-44, 1e-38) : draw.logUniform(1e-20, 1e-3);
                direction = Vector_add(Vector_subtract(direction, Vector_multiply(component(direction, axis), axes[axis])),
                                       Vector_multiply(tiny, axes[axis]));
            }
            const Ray ray{toFloat(origin), offUnitDirection(draw, Vector_normalize(direction))};
            const HitData h = Plane_rayHitData(plane, ray);
            if (!h.hit || !std::isfinite(h.distance))
                continue;
            ++hits;
            const long double point =
                component(ray.origin, axis) + static_cast<long double>(h.distance) * component(ray.direction, axis);
            const long double slack = bounds.slope * (std::fabs(component(ray.origin, axis)) + m) +
                                      static_cast<long double>(Bounds_planeAbsoluteSlack);
            const bool kept = point >= lower - slack && point <= upper + slack &&
                              std::fabs(Vector_length(toDouble(h.normal)) - 1) <= 5 * 0x1p-24;
            bool othersZero = true;
            for (int other = 0; other < 3; ++other)
                othersZero = othersZero && (other == axis || component(h.normal, other) == 0.0f);
            if ((!kept || !othersZero) && ++breaches <= 3)
                ADD_FAILURE() << "axis " << axis << " position " << position << ": origin (" << ray.origin.x << ", "
                              << ray.origin.y << ", " << ray.origin.z << ") direction (" << ray.direction.x << ", "
                              << ray.direction.y << ", " << ray.direction.z << ") distance " << h.distance;
        }
    }
    EXPECT_EQ(breaches, 0);
    EXPECT_GE(hits, 20000);
}

// A tilted plane, or one whose normal overflowed to nothing, is the whole
// space.
TEST(Bounds, OtherPlanesAreTheWholeSpace)
{
    for (const Vector normal : {Vector{0, 1, 0.001f}, Vector{1, 1, 1}, Vector{0, 1e30f, 0}}) {
        const Bounds bounds = Bounds_createFromPlane(Plane_create(normal, {1, 2, 3}, flat, 0, 1));
        for (const float c : {bounds.lower.x, bounds.lower.y, bounds.lower.z, bounds.upper.x, bounds.upper.y,
                              bounds.upper.z})
            EXPECT_FALSE(std::isfinite(c)) << normal.x << " " << normal.y << " " << normal.z;
    }
}

// An image that lookups can run past the edge of makes every hit of the
// sphere or triangle wearing it a possible fatal error; a plane never looks
// its image up.
TEST(Bounds, HitsMayRaiseOnlyWithAnImageTooLargeForItsLookups)
{
    unsigned char pixel[3] = {};
    const uint32_t largest = Bounds_maxImageExtent;
    struct Case {
        uint32_t width, height;
        int32_t mayRaise;
    };
    const Case cases[] = {{5, 4, 0}, {largest, largest, 0}, {largest + 1, 1, 1}, {1, largest + 1, 1}};
    for (const Case& c : cases) {
        const Pigment image = Pigment_createBitmap(Bitmap{c.width, c.height, pixel});
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(Bounds_createFromSphere(Sphere_create({0, 0, 0}, 1, {0, 1, 0}, {1, 0, 0}, image, 0, 1)).mayRaise,
                  c.mayRaise);
        EXPECT_EQ(Bounds_createFromSphere(Sphere_create({0, 0, 0}, 1e-30f, {0, 1, 0}, {1, 0, 0}, image, 0, 1)).mayRaise,
                  c.mayRaise);
        EXPECT_EQ(Bounds_createFromTriangle(Triangle_createFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, image, 0, 1))
                      .mayRaise,
                  c.mayRaise);
        EXPECT_EQ(Bounds_createFromTriangle(Triangle_createFromPoints({0, 0, 0}, {1, 0, 0}, {1, 0.001f, 0}, image, 0, 1))
                      .mayRaise,
                  c.mayRaise);
        EXPECT_EQ(Bounds_createFromPlane(Plane_create({0, 1, 0}, {0, 0, 0}, image, 0, 1)).mayRaise, 0);
    }
    EXPECT_EQ(Bounds_createFromSphere(Sphere_create({0, 0, 0}, 1, {0, 1, 0}, {1, 0, 0}, flat, 0, 1)).mayRaise, 0);
}

Bounds sphereBounds(Vector center, float radius)
{
    return Bounds_createFromSphere(Sphere_create(center, radius, {0, 1, 0}, {1, 0, 0}, flat, 0, 1));
}

Bounds triangleBounds(Vector vertex, Vector edge1, Vector edge2)
{
    return Bounds_createFromTriangle(Triangle_createFromPointAndVectors(vertex, edge1, edge2, flat, 0, 1));
}

// Primitives beyond the limits, whose float tests the padding does not
// cover, are asked by every ray; those just inside get a box. A sphere tells
// how far its normals stray either way, which a reflection chain's early
// stop relies on.
TEST(Bounds, OnlyPrimitivesWithinTheLimitsGetAFiniteBox)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Bounds bounds;
        int finite;
        float normalGrowth;
    };
    const Case cases[] = {
        {"sphere", sphereBounds({1, 2, 3}, 2), 1, 0.5f},
        {"sphere of negative radius", sphereBounds({1, 2, 3}, -4), 1, 0.25f},
        {"sphere just above the smallest radius", sphereBounds({0, 0, 0}, 2e-18f), 1, 1 / 2e-18f},
        {"sphere below the smallest radius", sphereBounds({0, 0, 0}, 5e-19f), 0, 1 / 5e-19f},
        {"sphere of radius 0", sphereBounds({0, 0, 0}, 0), 0, infinity},
        {"sphere whose radius squared overflows", sphereBounds({0, 0, 0}, 1e20f), 0, 1 / 1e20f},
        {"sphere reaching beyond the largest origin", sphereBounds({1e15f, 0, 0}, 1e8f), 0, 1e-8f},
        {"triangle", triangleBounds({1, 2, 3}, {1, 0, 0}, {0, 1, 0}), 1, 0},
        {"triangle with edges at the shortest", triangleBounds({0, 0, 0}, {1.01e-6f, 0, 0}, {0, 1.01e-6f, 0}), 1, 0},
        {"triangle with an edge too short", triangleBounds({0, 0, 0}, {0.9e-6f, 0, 0}, {0, 1, 0}), 0, 0},
        {"triangle with an edge too long", triangleBounds({0, 0, 0}, {1.1e9f, 0, 0}, {0, 1, 0}), 0, 0},
        // Edges 1.15 and 0.57 degrees apart: condition 2500 and 10000.
        {"sharp triangle", triangleBounds({0, 0, 0}, {1, 0, 0}, {1, 0.02f, 0}), 1, 0},
        {"sliver", triangleBounds({0, 0, 0}, {1, 0, 0}, {1, 0.01f, 0}), 0, 0},
        {"triangle beyond the largest origin", triangleBounds({2e15f, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0, 0},
        {"plane", Bounds_createFromPlane(Plane_create({0, 0, 1}, {0, 0, 0}, flat, 0, 1)), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Bounds_isFinite(c.bounds), c.finite);
        EXPECT_FLOAT_EQ(c.bounds.normalGrowth, c.normalGrowth);
    }
}

}  // namespace

// The box is rounded outwards by one float at most: each edge is the nearest
// float on the outer side of the padded box as computed in double.
TEST(Bounds, ASpheresBoxEdgesAreTheNearestFloatsOutside)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        Vector center;
        float radius;
    };
    const Case cases[] = {
        {{1, 2, 3}, 2},           {{-5, 0.5f, -1e6f}, 3},    {{1.01f, -1.01f, 0}, 1},
        {{1e14f, -1e14f, 7}, 1e3f}, {{0, 0, 0}, -0.3f},
    };
    for (const Case& c : cases) {
        const Sphere* sphere = Sphere_create(c.center, c.radius, {0, 1, 0}, {1, 0, 0}, flat, 0, 1);
        const Bounds bounds = Bounds_createFromSphere(sphere);
        const double radius = std::max(std::sqrt(double{sphere->radiusSquared}), std::fabs(double{sphere->radius}));
        const double half = 1.01 * radius;
        const float centers[] = {c.center.x, c.center.y, c.center.z};
        const float lowers[] = {bounds.lower.x, bounds.lower.y, bounds.lower.z};
        const float uppers[] = {bounds.upper.x, bounds.upper.y, bounds.upper.z};
        for (int axis = 0; axis < 3; ++axis) {
            const double low = double{centers[axis]} - half;
            const double high = double{centers[axis]} + half;
            EXPECT_LE(lowers[axis], low) << axis;
            EXPECT_GT(std::nextafter(lowers[axis], infinity), low) << axis;
            EXPECT_GE(uppers[axis], high) << axis;
            EXPECT_LT(std::nextafter(uppers[axis], -infinity), high) << axis;
        }
    }
}

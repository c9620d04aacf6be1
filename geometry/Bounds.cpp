#include "geometry/Bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

static constexpr double Bounds_floatEpsilon = 0x1p-24;
// A grazing ray's discriminant b^2 + r^2 - c keeps only about the square
// root of float precision relative to the distance |L| to the centre: to first
// order the rounding of c, b, b^2 and the sum, with |D|^2 off 1 by at most
// Bounds_directionTolerance, lets a ray passing r + sqrt(27 eps) |L| (about
// 1.3e-3 |L|) from the centre report a hit. Random trials stay below 7.3e-4.
static constexpr double Bounds_sphereSlope = 0.002;
// The plane's distance (its denominator n . D) and the hit point's rounding.
static constexpr double Bounds_triangleSlope = 32.0 * Bounds_floatEpsilon;
// Keeps every term of the primitives' tests far from float overflow and, for
// triangles, far from the subnormal range.
static constexpr double Bounds_maxEdge = 1e9;
static constexpr double Bounds_minEdge = 1e-6;
// Squared ratio of the edge lengths' product to the parallelogram's area.
// Beyond it the inside test's rounding grows too fast to be worth bounding.
static constexpr double Bounds_maxTriangleCondition = 4096.0;

static float Bounds_roundDown(double x)
{
    const float f = static_cast<float>(x);
    return f > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

static float Bounds_roundUp(double x)
{
    const float f = static_cast<float>(x);
    return f < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

using DoubleVector = BasicVector<double>;

static DoubleVector Bounds_widen(Vector v)
{
    return {v.x, v.y, v.z};
}

static double Bounds_maxAbs(DoubleVector v)
{
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

static DoubleVector Bounds_min(DoubleVector a, DoubleVector b, DoubleVector c)
{
    return {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
}

static DoubleVector Bounds_max(DoubleVector a, DoubleVector b, DoubleVector c)
{
    return {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
}

Bounds Bounds_createUnbounded()
{
    const float infinity = std::numeric_limits<float>::infinity();
    return {{-infinity, -infinity, -infinity}, {infinity, infinity, infinity}, 0.0f, 0.0f, 0.0f};
}

int Bounds_isFinite(Bounds bounds)
{
    const float values[] = {bounds.lower.x, bounds.lower.y, bounds.lower.z,
                            bounds.upper.x, bounds.upper.y, bounds.upper.z};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })
               ? 1
               : 0;
}

// The box [low - pad, high + pad] per axis, rounded outwards to floats.
static Bounds Bounds_createFromBox(DoubleVector low, DoubleVector high, double pad,
                                   double lowestDistance, double slope, double normalGrowth)
{
    return {{Bounds_roundDown(low.x - pad), Bounds_roundDown(low.y - pad), Bounds_roundDown(low.z - pad)},
            {Bounds_roundUp(high.x + pad), Bounds_roundUp(high.y + pad), Bounds_roundUp(high.z + pad)},
            Bounds_roundDown(lowestDistance),
            Bounds_roundUp(slope),
            Bounds_roundUp(normalGrowth)};
}

// The test works with radiusSquared: the discriminant of a grazing ray keeps
// only about the square root of float precision relative to the distance to
// the centre, which the slope covers; the radius itself gets 1% on top. A
// ray starting on the surface can report down to -2|b| - 2.45e-4 radius.
Bounds Bounds_createFromSphere(const Sphere* sphere)
{
    const DoubleVector center = Bounds_widen(sphere->center);
    const double radius = std::max(std::sqrt(double{sphere->radiusSquared}),
                                   std::fabs(double{sphere->radius}));
    const double half = 1.01 * radius + 1e-20;
    if (!std::isfinite(half) || !(Bounds_maxAbs(center) + half <= Bounds_maxOrigin))
        return Bounds_createUnbounded();
    return Bounds_createFromBox(center, center, half, -(0.0025 + 0.002 * radius), Bounds_sphereSlope,
                                1.0 / std::fabs(double{sphere->radius}));
}

// The reported distance is the supporting plane's, so the exact point lies
// within a few float roundings of the plane (the slack covers those of the
// ray); the inside test's s and t err by about 30 epsilon times the condition
// number in units of the edges, taken here with a factor of four to spare.
Bounds Bounds_createFromTriangle(const Triangle* triangle)
{
    const DoubleVector vertex = Bounds_widen(triangle->vertex);
    const DoubleVector edge1 = Bounds_widen(triangle->edge1);
    const DoubleVector edge2 = Bounds_widen(triangle->edge2);
    const double length1 = Vector_length(edge1);
    const double length2 = Vector_length(edge2);
    const double vertexSize = Bounds_maxAbs(vertex);
    if (!(length1 >= Bounds_minEdge && length1 <= Bounds_maxEdge && length2 >= Bounds_minEdge &&
          length2 <= Bounds_maxEdge && vertexSize <= Bounds_maxOrigin))
        return Bounds_createUnbounded();

    const DoubleVector cross = Vector_crossProduct(edge1, edge2);
    const double area = Vector_length(cross);
    const double condition = (length1 * length2 / area) * (length1 * length2 / area);
    if (!(condition <= Bounds_maxTriangleCondition))
        return Bounds_createUnbounded();
    // The plane the test uses must be the triangle's own, up to rounding.
    const DoubleVector unitCross = {cross.x / area, cross.y / area, cross.z / area};
    const double normalError =
        Bounds_maxAbs(Vector_subtract(Bounds_widen(triangle->supportingPlane->normal), unitCross));
    if (!(normalError <= 1e-3))
        return Bounds_createUnbounded();

    const double pad = 128.0 * Bounds_floatEpsilon * condition * (length1 + length2) +
                       32.0 * Bounds_floatEpsilon * (vertexSize + length1 + length2) + 1e-30;
    const DoubleVector corner1 = Vector_add(vertex, edge1);
    const DoubleVector corner2 = Vector_add(vertex, edge2);
    return Bounds_createFromBox(Bounds_min(vertex, corner1, corner2),
                                Bounds_max(vertex, corner1, corner2), pad, 0.0,
                                Bounds_triangleSlope, 0.0);
}

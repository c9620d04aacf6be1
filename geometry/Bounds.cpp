#include "geometry/Bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

static constexpr double Bounds_floatEpsilon = 0x1p-24;
// Far above the sphere's worst case, about 2.8e-3: its discriminant cancels
// away all but the square root of float precision for grazing rays, and a
// direction of length 1 only up to rounding adds to that.
static constexpr double Bounds_sphereSlope = 0.004;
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

static double Bounds_maxAbs(double x, double y, double z)
{
    return std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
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

// The box [low, high] per axis, rounded outwards to floats.
static Bounds Bounds_createFromBox(const double low[3], const double high[3], double lowestDistance,
                                   double slope, double normalGrowth)
{
    return {{Bounds_roundDown(low[0]), Bounds_roundDown(low[1]), Bounds_roundDown(low[2])},
            {Bounds_roundUp(high[0]), Bounds_roundUp(high[1]), Bounds_roundUp(high[2])},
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
    const double center[3] = {sphere->center.x, sphere->center.y, sphere->center.z};
    const double radius = std::max(std::sqrt(double{sphere->radiusSquared}),
                                   std::fabs(double{sphere->radius}));
    const double half = 1.01 * radius + 1e-20;
    if (!std::isfinite(half) || !(Bounds_maxAbs(center[0], center[1], center[2]) + half <= Bounds_maxOrigin))
        return Bounds_createUnbounded();
    double low[3];
    double high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = center[axis] - half;
        high[axis] = center[axis] + half;
    }
    return Bounds_createFromBox(low, high, -(0.0025 + 0.002 * radius), Bounds_sphereSlope,
                                1.0 / std::fabs(double{sphere->radius}));
}

// The reported distance is the supporting plane's, so the exact point lies
// within a few float roundings of the plane (the slack covers those of the
// ray); the inside test's s and t err by about 30 epsilon times the condition
// number in units of the edges, taken here with a factor of four to spare.
Bounds Bounds_createFromTriangle(const Triangle* triangle)
{
    const double vertex[3] = {triangle->vertex.x, triangle->vertex.y, triangle->vertex.z};
    const double edge1[3] = {triangle->edge1.x, triangle->edge1.y, triangle->edge1.z};
    const double edge2[3] = {triangle->edge2.x, triangle->edge2.y, triangle->edge2.z};
    const double length1 = std::sqrt(edge1[0] * edge1[0] + edge1[1] * edge1[1] + edge1[2] * edge1[2]);
    const double length2 = std::sqrt(edge2[0] * edge2[0] + edge2[1] * edge2[1] + edge2[2] * edge2[2]);
    const double vertexSize = Bounds_maxAbs(vertex[0], vertex[1], vertex[2]);
    if (!(length1 >= Bounds_minEdge && length1 <= Bounds_maxEdge && length2 >= Bounds_minEdge &&
          length2 <= Bounds_maxEdge && vertexSize <= Bounds_maxOrigin))
        return Bounds_createUnbounded();

    const double cross[3] = {edge1[1] * edge2[2] - edge1[2] * edge2[1],
                             edge1[2] * edge2[0] - edge1[0] * edge2[2],
                             edge1[0] * edge2[1] - edge1[1] * edge2[0]};
    const double area = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    const double condition = (length1 * length2 / area) * (length1 * length2 / area);
    if (!(condition <= Bounds_maxTriangleCondition))
        return Bounds_createUnbounded();
    // The plane the test uses must be the triangle's own, up to rounding.
    const Vector normal = triangle->supportingPlane->normal;
    const double normalError = Bounds_maxAbs(normal.x - cross[0] / area, normal.y - cross[1] / area,
                                             normal.z - cross[2] / area);
    if (!(normalError <= 1e-3))
        return Bounds_createUnbounded();

    const double pad = 128.0 * Bounds_floatEpsilon * condition * (length1 + length2) +
                       32.0 * Bounds_floatEpsilon * (vertexSize + length1 + length2) + 1e-30;
    double low[3];
    double high[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double corner1 = vertex[axis] + edge1[axis];
        const double corner2 = vertex[axis] + edge2[axis];
        low[axis] = std::min({vertex[axis], corner1, corner2}) - pad;
        high[axis] = std::max({vertex[axis], corner1, corner2}) + pad;
    }
    return Bounds_createFromBox(low, high, 0.0, Bounds_triangleSlope, 0.0);
}

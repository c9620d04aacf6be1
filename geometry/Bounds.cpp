#include "geometry/Bounds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

// The padding follows from the primitives' float arithmetic. u = 2^-24 is
// float's unit roundoff: an operation returns its exact result times (1 + d)
// with |d| <= u while nothing falls below the normal range, which the limits
// in Bounds.h keep harmless. Error sums are taken to first order in u; each
// constant exceeds its sum by a factor of 1.18 (the sphere's slope) or more,
// far beyond what the neglected higher orders could add.
static constexpr double Bounds_unitRoundoff = 0x1p-24;

// The sphere. Sphere_rayHitData computes in float l = M - O, c = l.l,
// b = l.D, disc = (b b + r2) - c, root = sqrt(disc) rounded to float and
// t = b - root or b + root, with M the centre and r2 the stored
// radiusSquared; let R = sqrt(r2). With L = M - O and beta = L.D exact, the
// point P = O + t D of a reported t satisfies, exactly,
//     |P - M|^2 = (t - beta)^2 + (|L|^2 - beta^2) + (|D|^2 - 1) t^2.
// To first order, with |D| within 8u of 1 and S^2 = |L|^2 + r2:
//     |b - beta| <= 4u |L|, so |b^2 - beta^2| <= 8u |L|^2;  |c - |L|^2| <= 5u |L|^2;
//     disc = b^2 + r2 - c + e with |e| <= u (3 b^2 + 2 r2 + c) <= u (4 |L|^2 + 2 r2);
//     root^2 <= disc (1 + 2.01u) with disc <= S^2, and root <= S, |t| <= 2S;
//     t - beta = -/+root + epsilon, epsilon = (b - beta) + (t's rounding),
//     |epsilon| <= 4u |L| + u |t| <= 6u S, so 2 root |epsilon| <= 12u S^2.
// Summed, (t - beta)^2 + |L|^2 - beta^2 <= r2 (1 + 17u) + 32u |L|^2, and the
// direction's tolerance adds at most 2^-20 t^2 = 16u t^2. With d = |P - M|
// and |L| <= d + |t| |D| that is d^2 <= r2 (1 + 17u) + 48u (d + |t| (1 + 8u))^2,
// so with k = sqrt(48u) = 1.69e-3
//     d <= (R (1 + 9u) + k |t| (1 + 8u)) / (1 - k) <= 1.0018 R + 0.0017 |t|,
// so each coordinate of P lies within the radius times 1.01 plus the slope
// times |t| of the centre's.
// The normal (H - M) (1 / r) is formed from H = O + t D in float, within
// 2u |t| + 1.8u max |O.c| of P, and two more roundings: no longer than
// 1.0019 + (0.0018 |t| + 1.8u max |O.c|) / |r|, inside the promise's
// 1.02 + normalGrowth times the slack.
// Bounds_minRadius keeps r2 >= 1e-36 in float's normal range; a product that
// still falls below it (an origin within 1e-19 of the centre) errs by at
// most 2^-150 absolutely, nothing beside u r2. Smaller spheres lose whole
// terms to underflow (one of radius 1e-25 at the coordinate origin reports
// normals hundreds of units long) and get no box.
static constexpr double Bounds_sphereRadiusFactor = 1.01;
static constexpr double Bounds_sphereSlope = 0.002;

// Distances behind the origin. From outside, the test has c >= r2, so
// disc <= b^2 (1 + 3.01u) + 1.01u r2 and root <= |b| (1 + 2.52u) + 2.46e-4 R
// (sqrt(1.01u) = 2.45e-4). Its tolerance lets b be as low as -0.001 (the
// float sum b + 0.001f has the sign of the exact one), which gives
// t >= -0.0020001 - 2.5e-4 R after t's own rounding; and a root above a
// b >= 0 needs c < r2 (1 + 1.01u) + 5.04u b^2, which bounds that b by
// R (1 + 16u). From inside, c < r2 bounds |b| by R (1 + 13u) and
// disc >= b^2 (1 - 3u) - u r2, so t = b + root >= -2.5e-4 R.
static constexpr double Bounds_sphereBehindOrigin = 0.0025;
static constexpr double Bounds_sphereBehindPerRadius = 0.002;

// The triangle. Triangle_rayHitData takes the supporting plane's t, forms
// H = O + t D and w = H - V (V the vertex) in float and finds the edge
// coordinates s = (w.e1 G22 - G12 w.e2) / (G11 G22 - G12^2) and
// t' = (w.e2 - G12 s) / G22 from the stored Gij = ei.ej. The exact point
// P = O + t D of a hit strays from the corners' box in two ways.
//
// Within the plane: with A = |e1 x e2| and K = (|e1| |e2| / A)^2 (the
// condition), the denominator is A^2 and the numerator of s is w.q for a q
// of length |e2| A. Their roundings, at most 15u |e1|^2 |e2|^2 = 15u K A^2
// and 18u |w| |e1| |e2|^2, put s off by 18u K |w| / |e1| + 16u K |s|; t' is
// then off by |e1| / |e2| times that plus 5u (|w| + |s| |e1|) / |e2| +
// 4u |t'|. An accepted hit has |s|, |t'| <= 1 and |w| <= |e1| + |e2|, so the
// exact coordinates place H's projection within 78u K (|e1| + |e2|) of the
// triangle, and the float sum in s + t' <= 1 adds 2u of an edge: 80 in all.
//
// Off the plane: with n the stored normal, n.V - n.O = t n.D holds up to the
// roundings of n.V, n.O, n.D, their difference and the quotient, so
// |n.(P - V)| <= 5u |t| + 3u (|V| + |O|) <= 5u |t| + 5.2u (max |V.c| +
// max |O.c|). n is tilted from the exact unit normal by tilt, measured
// below, which adds tilt |P - V| <= tilt (|e1| + |e2|). Rounding H to floats
// moves it from P by u |t| + 1.74u max |H.c|, max |H.c| <= max |V.c| + |e1| +
// |e2| near the triangle; that counts twice, as the offset of H from P and
// in the offset from the plane that the inside test cannot see.
//
// Together, P lies within 7u |t| + 5.2u max |O.c| of a box grown by
// 80u K (|e1| + |e2|) + 8.7u max |V.c| + 3.5u (|e1| + |e2|) + tilt (|e1| + |e2|):
// the slope (32u) and Bounds_originSlope (32u) take the ray's part,
// Bounds_insideTestFactor u K and Bounds_coordinateFactor u times
// max |V.c| + |e1| + |e2| the triangle's.
//
// The edge limits keep the test's products in float's normal range: G11 G22
// <= 1e36 stays below 3.4e38 and the denominator >= 1e-24 / 4096 above
// 1.2e-38. Beyond Bounds_maxTriangleCondition the inside test's share of the
// pad would pass 3% of the edges; stopping there also keeps u K <= 2.5e-4,
// small enough for the first-order sums.
static constexpr double Bounds_insideTestFactor = 128.0;
static constexpr double Bounds_coordinateFactor = 32.0;
static constexpr double Bounds_triangleSlope = 32.0 * Bounds_unitRoundoff;

// The plane perpendicular to an axis a, with normal component n (every other
// one exactly 0, so that each dot product is that one product, rounded once):
// Plane_rayDistance forms q = n O.a, the numerator d - q, the denominator
// n D.a and t. n lies within 5u of +-1, so a product n x that falls below the
// normal range still errs by at most 5.1u of itself (the nearest subnormal to
// x (1 + eta) is x's own or closer); a difference of floats that falls there
// is exact; only t itself may lose 2^-150 absolutely. With p = d / n exactly,
// t D.a is (p - O.a - O.a delta) (1 + theta) + tau with |delta| <= 5.1u,
// |theta| <= 7.1u and |tau| <= 2^-150 |D.a|, so the exact point's
// coordinate O.a + t D.a lies within 7.2u |p - O.a| + 5.2u |O.a| + 2^-149
// <= 12.4u (|O.a| + |p|) + 2^-149 of p (|D.a| <= 1 + 2^-21), whatever the
// origin's other coordinates; Bounds_planeSlope takes 16u, the absolute term
// 2^-148. The other coordinates of a hit are unbounded: a plane stays asked
// by every ray. p, computed in double, is padded by 2^-50 of itself before
// it is rounded out to floats. A normal whose length is off 1 by more than
// 2^-20 (one that overflowed on the way, say) is left the whole space: the
// sums above take it as unit up to rounding.
static constexpr double Bounds_planeSlope = 16.0 * Bounds_unitRoundoff;

// Image lookups. A sphere's surface coordinates lie in [0, 1], v down to
// 1 - fl(pi) / pi = -2.8e-8, or are NaN (which looks up 0); a triangle's in
// (0, 1). The column is (width - 1) times u in float, truncated: with
// width - 1 at most 2^24, exact in float, the product stays at most width - 1
// and above -0.47, inside the image. A wider image rounds width - 1 up, and
// u = 1 can look up a column past its edge; the same holds for rows.

// The float next to f towards minus infinity (down) or plus infinity (up),
// for f not NaN and not already that infinity: the bits of a float of one
// sign count up with its magnitude, and a zero steps to the smallest
// subnormal on that side.
static float Bounds_nextDown(float f)
{
    if (f == 0.0f)
        return -std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits - 1u : bits + 1u);
}

static float Bounds_nextUp(float f)
{
    if (f == 0.0f)
        return std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1u : bits - 1u);
}

static float Bounds_roundDown(double x)
{
    const float f = static_cast<float>(x);
    return f > x ? Bounds_nextDown(f) : f;
}

static float Bounds_roundUp(double x)
{
    const float f = static_cast<float>(x);
    return f < x ? Bounds_nextUp(f) : f;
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

static Bounds Bounds_createUnbounded()
{
    const float infinity = std::numeric_limits<float>::infinity();
    return {{-infinity, -infinity, -infinity}, {infinity, infinity, infinity}, 0.0f, 0.0f, 0.0f, 0};
}

static int32_t Bounds_mayRaise(Pigment pigment)
{
    if (Pigment_type(pigment) != PIGMENT_BITMAP)
        return 0;
    const Bitmap image = Pigment_bitmap(pigment);
    return image.width > Bounds_maxImageExtent || image.height > Bounds_maxImageExtent ? 1 : 0;
}

int Bounds_isFinite(Bounds bounds)
{
    const float values[] = {bounds.lower.x, bounds.lower.y, bounds.lower.z,
                            bounds.upper.x, bounds.upper.y, bounds.upper.z};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })
               ? 1
               : 0;
}

// The box [low - pad, high + pad] per axis, rounded outwards to floats. The
// double sums round by 2^-53 of a coordinate, far inside the pad or slack
// that the float roundings at the same coordinates already need.
static Bounds Bounds_createFromBox(DoubleVector low, DoubleVector high, double pad,
                                   double lowestDistance, double slope, double normalGrowth, int32_t mayRaise)
{
    return {{Bounds_roundDown(low.x - pad), Bounds_roundDown(low.y - pad), Bounds_roundDown(low.z - pad)},
            {Bounds_roundUp(high.x + pad), Bounds_roundUp(high.y + pad), Bounds_roundUp(high.z + pad)},
            Bounds_roundDown(lowestDistance),
            Bounds_roundUp(slope),
            Bounds_roundUp(normalGrowth),
            mayRaise};
}

Bounds Bounds_createFromSphere(const Sphere* sphere)
{
    const DoubleVector center = Bounds_widen(sphere->center);
    // The test works with radiusSquared, the normal with radius; the box
    // takes the larger.
    const double radius = std::max(std::sqrt(double{sphere->radiusSquared}),
                                   std::fabs(double{sphere->radius}));
    const double half = Bounds_sphereRadiusFactor * radius;
    const double normalGrowth = 1.0 / std::fabs(double{sphere->radius});
    if (!(radius >= Bounds_minRadius && Bounds_maxAbs(center) + half <= Bounds_maxOrigin)) {
        // Still a sphere to whoever asks how far its normals stray.
        Bounds unbounded = Bounds_createUnbounded();
        unbounded.normalGrowth = Bounds_roundUp(normalGrowth);
        unbounded.mayRaise = Bounds_mayRaise(sphere->pigment);
        return unbounded;
    }
    return Bounds_createFromBox(center, center, half,
                                -(Bounds_sphereBehindOrigin + Bounds_sphereBehindPerRadius * radius),
                                Bounds_sphereSlope, normalGrowth, Bounds_mayRaise(sphere->pigment));
}

Bounds Bounds_createFromTriangle(const Triangle* triangle)
{
    const DoubleVector vertex = Bounds_widen(triangle->vertex);
    const DoubleVector edge1 = Bounds_widen(triangle->edge1);
    const DoubleVector edge2 = Bounds_widen(triangle->edge2);
    const double length1 = Vector_length(edge1);
    const double length2 = Vector_length(edge2);
    const double vertexSize = Bounds_maxAbs(vertex);
    Bounds unbounded = Bounds_createUnbounded();
    unbounded.mayRaise = Bounds_mayRaise(triangle->pigment);
    if (!(length1 >= Bounds_minEdge && length1 <= Bounds_maxEdge && length2 >= Bounds_minEdge &&
          length2 <= Bounds_maxEdge && vertexSize <= Bounds_maxOrigin))
        return unbounded;

    const DoubleVector cross = Vector_crossProduct(edge1, edge2);
    const double area = Vector_length(cross);
    const double condition = (length1 * length2 / area) * (length1 * length2 / area);
    if (!(condition <= Bounds_maxTriangleCondition))
        return unbounded;
    const DoubleVector unitCross = {cross.x / area, cross.y / area, cross.z / area};
    const double tilt =
        Vector_length(Vector_subtract(Bounds_widen(triangle->supportingPlane->normal), unitCross));

    const double size = length1 + length2;
    const double pad = Bounds_insideTestFactor * Bounds_unitRoundoff * condition * size +
                       Bounds_coordinateFactor * Bounds_unitRoundoff * (vertexSize + size) +
                       tilt * size;
    const DoubleVector corner1 = Vector_add(vertex, edge1);
    const DoubleVector corner2 = Vector_add(vertex, edge2);
    return Bounds_createFromBox(Bounds_min(vertex, corner1, corner2),
                                Bounds_max(vertex, corner1, corner2), pad, 0.0,
                                Bounds_triangleSlope, 0.0, unbounded.mayRaise);
}

Bounds Bounds_createFromPlane(const Plane* plane)
{
    Bounds bounds = Bounds_createUnbounded();
    const float normal[3] = {plane->normal.x, plane->normal.y, plane->normal.z};
    const int zeros = (normal[0] == 0.0f) + (normal[1] == 0.0f) + (normal[2] == 0.0f);
    const int axis = normal[0] != 0.0f ? 0 : normal[1] != 0.0f ? 1 : 2;
    if (zeros != 2 || !(std::fabs(std::fabs(double{normal[axis]}) - 1.0) <= 0x1p-20))
        return bounds;
    const double position = double{plane->distanceFromOrigin} / double{normal[axis]};
    if (!std::isfinite(position))
        return bounds;
    const double pad = 0x1p-50 * std::fabs(position);
    float* lower[3] = {&bounds.lower.x, &bounds.lower.y, &bounds.lower.z};
    float* upper[3] = {&bounds.upper.x, &bounds.upper.y, &bounds.upper.z};
    *lower[axis] = Bounds_roundDown(position - pad);
    *upper[axis] = Bounds_roundUp(position + pad);
    bounds.slope = Bounds_roundUp(Bounds_planeSlope);
    return bounds;
}

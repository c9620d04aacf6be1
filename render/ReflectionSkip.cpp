#include "render/ReflectionSkip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

// Why the rest of a settled chain may be left untraced.
//
// What a level can raise. Its shadow directions normalise L - S for each
// light L, S = P + 0.001 N being the offset hit point: the float length is 0
// only when every component of the float difference squares to 0, which
// needs |L.c - S.c| <= 2^-75 on every axis; a light farther than
// ReflectionSkip_clearance on some axis from every S that can occur is safe.
// Its mirrored direction d - 2 (N . d) N has length 0 only for a normal of
// length near sqrt(1/2): flat primitives have unit normals (Bounds.h), and a
// sphere's normal stays near unit length while the ray starts within
// ReflectionSkip_maxSphereDistance radii of its centre. Image lookups stay in
// range unless some bounds' mayRaise says otherwise. A non-finite hit point
// or normal raises nothing either: the lengths come out infinite or NaN,
// never 0, and a ray with a non-finite origin meets nothing. Nothing else in
// a level raises.
//
// Where rays can be. Every object has a finite box or is a plane
// perpendicular to an axis, a slab finite on that axis alone (Bounds.h). W is
// the box around the eye, the finite boxes and the slabs' extents on their
// axes; R is W grown by G on every side. A ray is near when its origin lies
// in R, and far when it lies outside R on some axis and moves away from R, or
// along its face, on every axis where it lies outside. The first ray, from the
// eye, is near.
// 1. A far ray meets nothing with a finite box (G is at least the far-field
//    distance, below), so only slabs. A slab of axis a lies behind a ray that
//    is outside R on a and moves away, so a slab is met only on an axis where
//    the ray lies in R, and the hit's S.a stays in R (2). On every other
//    axis b the slab's normal is exactly 0: the hit point's
//    P.b = fl(O.b + fl(t D.b)) lies from O.b the way D.b points (t >= 0, and
//    rounding is monotonic), S.b = P.b, and the mirrored direction keeps the
//    sign of D.b (its b component is D.b itself, times the positive
//    reciprocal of the length). So a far ray's successor is far.
// 2. A near ray's hit on a finite box puts S within the box's stray of it,
//    so in R; a hit on a slab of axis a puts S.a within the slab's reach of
//    its extent, so in R too on that axis (stray and reach are at most G).
//    On every other axis 1's argument holds: where S leaves R, the next ray
//    moves away. So a near ray's successor is near or far.
// 3. A far ray raises nothing: it meets only slabs, whose normals are unit;
//    its S lies outside R on an axis where the ray did, farther than G / 2
//    from every light inside W grown by G / 2, and along the slab's axis
//    within the slab's bands (below), which every other light keeps clear of.
// 4. A near ray raises nothing when every light keeps clear of every finite
//    box grown by its stray and of every slab's bands, and every sphere's
//    radius is at least R's diagonal over ReflectionSkip_maxSphereDistance.
// always holds 1 to 4, for every ray from the eye on; farField holds 1 and 3,
// for the rays that have left R.
//
// u = 2^-24 is float's unit roundoff. The error sums are first order, as in
// Bounds.cpp, and the results are taken larger by
// ReflectionSkip_doubleRounding for the double arithmetic here.
namespace {

constexpr double u = 0x1p-24;
constexpr double sqrt3 = 1.7320508075688772;

// The shading's surface offset, 0.001f, as the double it is.
constexpr double ReflectionSkip_surfaceOffset = static_cast<double>(0.001f);

// How far a light must keep from every S, on some axis: twice the 2^-75
// below which a difference's square underflows, so that the float difference,
// which is within u of the exact one, stays above it.
constexpr double ReflectionSkip_clearance = 0x1p-74;

// Rays starting farther than this many radii from a sphere's centre can meet
// it with a normal far from unit length: to first order (Bounds.cpp's sums) a
// hit point's squared distance from the centre is r^2 within some 17u d^2,
// d the start's distance from the centre, so |N|^2 within 0.09 of 1 at 300
// radii, far from the 1/2 at which D - 2 (N . D) N can vanish; at 1000 radii
// the bound reaches 1, and the rounding takes lengths 25% off in practice.
constexpr double ReflectionSkip_maxSphereDistance = 300.0;

// A far ray beyond Bounds_maxOrigin has no promise from the bounds; the
// argument for it (ReflectionSkip_farFieldDistance) wants W within this of the
// coordinate origin.
constexpr double ReflectionSkip_maxScene = 1e9;

// The bounds below are worked out in some dozens of double operations, each
// rounding by 2^-53 at most.
constexpr double ReflectionSkip_doubleRounding = 1.0 + 0x1p-40;

// A flat primitive's normal has a length within 5u of 1 (Bounds.h); the offset
// 0.001f N.a is rounded once more.
constexpr double ReflectionSkip_offsetLeast = ReflectionSkip_surfaceOffset * (1.0 - 5.0 * u) * (1.0 - u);
constexpr double ReflectionSkip_offsetMost = ReflectionSkip_surfaceOffset * (1.0 + 5.0 * u) * (1.0 + u);

constexpr double infinity = std::numeric_limits<double>::infinity();

enum : int { SHAPE_BOX, SHAPE_SLAB, SHAPE_OTHER };

struct Shape {
    int kind;
    int axis;  // a slab's
};

double coordinate(Vector v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// A box finite on one axis alone is a plane perpendicular to that axis: no
// other primitive's bounds take that shape.
Shape shapeOf(const Bounds& b)
{
    int finite = 0;
    int axis = 0;
    for (int a = 0; a < 3; a++) {
        if (std::isfinite(coordinate(b.lower, a)) && std::isfinite(coordinate(b.upper, a))) {
            finite++;
            axis = a;
        }
    }
    if (finite == 3)
        return {SHAPE_BOX, 0};
    if (finite == 1 && b.normalGrowth == 0.0f)
        return {SHAPE_SLAB, axis};
    return {SHAPE_OTHER, 0};
}

double boxSize(const Bounds& b)
{
    return std::max({std::fabs(b.lower.x), std::fabs(b.lower.y), std::fabs(b.lower.z), std::fabs(b.upper.x),
                     std::fabs(b.upper.y), std::fabs(b.upper.z)});
}

// What the first scan finds out about the objects.
struct ReflectionSkipScan {
    bool hasSpheres;
    bool mayRaise;
    bool hasOther;  // neither a finite box nor a slab
    bool hasBoxes;
    bool hasSlabs;
    double low[3];  // W
    double high[3];
    double slope;  // the largest among the finite boxes, and so on
    double behind;
    double normalGrowth;
    double slabSlope;  // the largest among the slabs
};

void ReflectionSkipScan_merge(ReflectionSkipScan& scan, const ReflectionSkipScan& other)
{
    scan.hasSpheres = scan.hasSpheres || other.hasSpheres;
    scan.mayRaise = scan.mayRaise || other.mayRaise;
    scan.hasOther = scan.hasOther || other.hasOther;
    scan.hasBoxes = scan.hasBoxes || other.hasBoxes;
    scan.hasSlabs = scan.hasSlabs || other.hasSlabs;
    for (int axis = 0; axis < 3; axis++) {
        scan.low[axis] = std::min(scan.low[axis], other.low[axis]);
        scan.high[axis] = std::max(scan.high[axis], other.high[axis]);
    }
    scan.slope = std::max(scan.slope, other.slope);
    scan.behind = std::max(scan.behind, other.behind);
    scan.normalGrowth = std::max(scan.normalGrowth, other.normalGrowth);
    scan.slabSlope = std::max(scan.slabSlope, other.slabSlope);
}

// An empty scan: nothing found, a box that any point widens.
ReflectionSkipScan ReflectionSkipScan_createEmpty()
{
    return {false, false, false, false, false, {infinity, infinity, infinity}, {-infinity, -infinity, -infinity},
            0.0, 0.0, 0.0, 0.0};
}

void ReflectionSkipScan_addPoint(ReflectionSkipScan& scan, int axis, double low, double high)
{
    scan.low[axis] = std::min(scan.low[axis], low);
    scan.high[axis] = std::max(scan.high[axis], high);
}

void ReflectionSkipScan_add(ReflectionSkipScan& scan, const Bounds& b)
{
    scan.hasSpheres = scan.hasSpheres || b.normalGrowth != 0.0f;
    scan.mayRaise = scan.mayRaise || b.mayRaise != 0;
    const Shape shape = shapeOf(b);
    if (shape.kind == SHAPE_BOX) {
        scan.hasBoxes = true;
        for (int axis = 0; axis < 3; axis++)
            ReflectionSkipScan_addPoint(scan, axis, coordinate(b.lower, axis), coordinate(b.upper, axis));
        scan.slope = std::max(scan.slope, double{b.slope});
        scan.behind = std::max(scan.behind, -double{b.lowestDistance});
        scan.normalGrowth = std::max(scan.normalGrowth, double{b.normalGrowth});
    } else if (shape.kind == SHAPE_SLAB) {
        scan.hasSlabs = true;
        ReflectionSkipScan_addPoint(scan, shape.axis, coordinate(b.lower, shape.axis),
                                    coordinate(b.upper, shape.axis));
        scan.slabSlope = std::max(scan.slabSlope, double{b.slope});
    } else {
        scan.hasOther = true;
    }
}

// R, W grown by growth, as the bounds below use it.
struct Region {
    double growth;
    double low[3];
    double high[3];
    double axisSize[3];  // the largest |coordinate| on each axis
    double size;         // on any
    double diagonal;
};

Region Region_create(const ReflectionSkipScan& scan, double growth)
{
    Region region{growth, {}, {}, {}, 0.0, 0.0};
    double widths[3];
    for (int axis = 0; axis < 3; axis++) {
        region.low[axis] = scan.low[axis] - growth;
        region.high[axis] = scan.high[axis] + growth;
        region.axisSize[axis] = std::max(std::fabs(region.low[axis]), std::fabs(region.high[axis]));
        region.size = std::max(region.size, region.axisSize[axis]);
        widths[axis] = region.high[axis] - region.low[axis];
    }
    region.diagonal = std::hypot(widths[0], widths[1], widths[2]);
    return region;
}

// How far the offset point S of a near ray's hit can lie from a finite box of
// that slope, normal growth and largest coordinate magnitude. The exact hit
// point X lies within kappa = slope |t| + Bounds_originSlope Z of the box
// (Bounds.h; |O.c| <= Z, R's largest coordinate), so |X - O| <= diagonal +
// sqrt3 kappa, and |t| <= |X - O| (1 + 2^-20) as |D| >= 1 - 2^-21. The float
// P = fl(O + fl(t D)) lies within u (1 + u) (|t D.c| + |X.c|) + 2^-149 of X
// on each axis; the offset fl(0.001f N.c) is at most 0.001f |N| (1 + u) with
// |N| <= 1.02 + normalGrowth kappa (Bounds.h); the sum S = fl(P + offset)
// adds its own rounding.
double ReflectionSkip_stray(const Region& region, double slope, double normalGrowth, double size)
{
    const double gamma = sqrt3 * slope * (1.0 + 0x1p-20);
    if (!(gamma < 0.5))
        return infinity;
    const double kappa =
        (slope * (1.0 + 0x1p-20) * region.diagonal + Bounds_originSlope * region.size) / (1.0 - gamma);
    const double tau = (1.0 + 0x1p-20) * (region.diagonal + sqrt3 * kappa);
    const double point = u * (1.0 + u) * (tau * (1.0 + 0x1p-21) + size + kappa) + 0x1p-149;
    const double offset = ReflectionSkip_surfaceOffset * (1.02 + normalGrowth * kappa) * (1.0 + u);
    return (kappa + point + offset + u * (size + kappa + point + offset)) * ReflectionSkip_doubleRounding;
}

// A slab hit's offset point S along the slab's axis a, for a ray with |O.a| <=
// originSize, lies within spread of the extent moved by an offset of
// ReflectionSkip_offsetLeast to ReflectionSkip_offsetMost towards the side the
// normal faces: the slab's band on that side. The exact hit X.a lies within
// e = slope (originSize + m) + Bounds_planeAbsoluteSlack of the extent
// (Bounds.h, m the larger magnitude of its ends); the float P.a =
// fl(O.a + fl(t D.a)) within u (1 + u) (|X.a - O.a| + |X.a|) + 2^-150 of X.a,
// with |X.a - O.a| <= originSize + m + e; and S.a = fl(P.a + offset) adds
// u |S.a|.
double ReflectionSkip_slabSpread(double slope, double originSize, double m)
{
    const double e = slope * (originSize + m) + Bounds_planeAbsoluteSlack;
    const double point = u * (1.0 + u) * (originSize + 2.0 * (m + e)) + 0x1p-150;
    const double rounding = u * (m + e + point + ReflectionSkip_offsetMost);
    return (e + point + rounding) * ReflectionSkip_doubleRounding;
}

// Whether value keeps clear of [low, high].
bool ReflectionSkip_keepsClear(double value, double low, double high)
{
    return value < low - ReflectionSkip_clearance || value > high + ReflectionSkip_clearance;
}

// Whether a light's coordinate on a slab's axis keeps clear of both its bands.
bool ReflectionSkip_clearOfSlab(double light, double lower, double upper, double spread)
{
    return ReflectionSkip_keepsClear(light, lower + ReflectionSkip_offsetLeast - spread,
                                     upper + ReflectionSkip_offsetMost + spread) &&
           ReflectionSkip_keepsClear(light, lower - ReflectionSkip_offsetMost - spread,
                                     upper - ReflectionSkip_offsetLeast + spread);
}

// How far beyond W a far ray must be for no finite box to report a hit. Let
// e' be the largest distance beyond W on an axis a where the ray lies outside
// R, moving away; on the axes where it lies inside, it is within G < e' of
// W, so every coordinate of O lies within e' of W and within Wmax + e' of 0.
// Within Bounds_maxOrigin the bounds promise that a hit at t >= lowest lies
// within kappa = s |t| + sigma (Wmax + e') of its box, a box in W, where
// |t| <= (1 + 2^-20) sqrt3 (Wd + e' + kappa), Wd being W's largest width. So
// kappa (1 - gamma) <= gamma (Wd + e') + sigma (Wmax + e'), gamma = sqrt3 s
// (1 + 2^-20), and a hit needs e' <= behind (1 + 2^-21) + kappa (the exact
// point's O.a + t D.a is at least O.a - behind |D.a|). That fails for e' above
// the distance returned.
//
// Beyond Bounds_maxOrigin, with W within 1e9 of the coordinate origin, the
// ray lies at least 1e15 - 1e9 beyond W along a and every coordinate is within
// about |O| of W. A sphere reports a hit from there only for b = l . D >=
// -0.001 and disc >= 0; to first order, as in Bounds.cpp, that needs
// l . D >= |l| |D| (1 - 10u - 2^-21 - r^2 / |l|^2), an angle of about 1e-3
// between D and l = M - O; but l.a <= -|O|max (1 - 1e-6) while D.a >= 0, so
// the cosine is at most sqrt(2/3) + 1e-6. Where l . l overflows, the test
// misses; where only b b does, t = -infinity and every coordinate of the hit
// point is infinite or NaN, which raises nothing. A triangle's hit needs its
// plane's t >= 0, so H.a >= O.a; Bounds.cpp's first-order sums, taken with
// |w| as large as it is, put the part of w = H - V in the triangle's plane
// within 1.009 size + 0.009 |w| of the triangle (size = |e1| + |e2|, the
// condition at most Bounds_maxTriangleCondition) and H within 8u |w| + 12u |O|
// + 14u |V| + 1.4e-5 |w| of the plane (the stored normal tilted by at most
// 234u), so |w| <= 1.02 size + 13u (|O| + |V|), far below the 0.99 |O|max
// that w.a reaches; an infinite or NaN step on the way fails the test.
double ReflectionSkip_farFieldDistance(const ReflectionSkipScan& scan, double width, double size)
{
    const double sigma = Bounds_originSlope;
    const double gamma = sqrt3 * scan.slope * (1.0 + 0x1p-20);
    const double denominator = 1.0 - 2.0 * gamma - sigma;
    if (!(denominator > 0.5))
        return infinity;
    return (scan.behind * (1.0 + 0x1p-21) * (1.0 - gamma) + gamma * width + sigma * size) / denominator *
           ReflectionSkip_doubleRounding;
}

// A growth G with needed(G) <= G, found from start by steps of a hair more than
// needed: the bounds grow with G by far less than G does, so a few steps
// reach it. Infinity when they do not.
template <typename Needed>
double ReflectionSkip_growth(double start, Needed needed)
{
    double growth = start;
    for (int step = 0; step < 64; step++) {
        const double need = needed(growth);
        if (!(need < infinity))
            return infinity;
        if (need <= growth)
            return growth;
        growth = need * (1.0 + 0x1p-20);
    }
    return infinity;
}

// The objects in at most this many chunks, each a task; what the scans find
// does not depend on how the objects are cut up.
constexpr int ReflectionSkip_maxChunks = 256;

struct ReflectionSkipChunks {
    int32_t size;
    int count;
};

ReflectionSkipChunks ReflectionSkipChunks_create(int32_t objectCount)
{
    const int32_t size = std::max<int32_t>(4096, objectCount / ReflectionSkip_maxChunks + 1);
    return {size, static_cast<int>((int64_t{objectCount} + size - 1) / size)};
}

float roundDown(double x)
{
    const auto f = static_cast<float>(x);
    return f > x ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float roundUp(double x)
{
    const auto f = static_cast<float>(x);
    return f < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

ReflectionSkip ReflectionSkip_of(bool always, bool farField, const Region& region)
{
    return {always, farField, {roundDown(region.low[0]), roundDown(region.low[1]), roundDown(region.low[2])},
            {roundUp(region.high[0]), roundUp(region.high[1]), roundUp(region.high[2])}};
}

}  // namespace

ReflectionSkip ReflectionSkip_create(const Bounds* bounds, int32_t count, LightArray lights, Vector eye,
                                     TaskPool& pool)
{
    const ReflectionSkip never{false, false, {0, 0, 0}, {0, 0, 0}};
    const ReflectionSkipChunks chunks = ReflectionSkipChunks_create(count);
    auto eachChunk = [&](auto visit) {
        pool.run(chunks.count, [&](int64_t chunk) {
            const auto begin = static_cast<int32_t>(chunk * chunks.size);
            visit(chunk, bounds + begin, bounds + std::min(count, begin + chunks.size));
        });
    };
    ReflectionSkipScan scan = ReflectionSkipScan_createEmpty();
    for (int axis = 0; axis < 3; axis++)
        ReflectionSkipScan_addPoint(scan, axis, coordinate(eye, axis), coordinate(eye, axis));
    ReflectionSkipScan chunkScans[ReflectionSkip_maxChunks];
    eachChunk([&](int64_t chunk, const Bounds* begin, const Bounds* end) {
        ReflectionSkipScan& chunkScan = chunkScans[chunk];
        chunkScan = ReflectionSkipScan_createEmpty();
        std::for_each(begin, end, [&](const Bounds& b) { ReflectionSkipScan_add(chunkScan, b); });
    });
    for (int chunk = 0; chunk < chunks.count; chunk++)
        ReflectionSkipScan_merge(scan, chunkScans[chunk]);

    if (scan.mayRaise)
        return never;
    // Without lights and spheres neither "0" exists, whatever the planes.
    if (lights.count == 0 && !scan.hasSpheres)
        return {true, false, eye, eye};
    if (scan.hasOther)
        return never;
    const Region around = Region_create(scan, 0.0);
    if (!(around.size <= ReflectionSkip_maxScene))
        return never;
    const double width = std::max({around.high[0] - around.low[0], around.high[1] - around.low[1],
                                   around.high[2] - around.low[2]});
    const double farField = scan.hasBoxes ? ReflectionSkip_farFieldDistance(scan, width, around.size) : 0.0;
    // What 2 needs of G: room for the slabs' reach and the boxes' stray.
    auto slabReach = [&](double growth) {
        return scan.hasSlabs ? ReflectionSkip_offsetMost +
                                   ReflectionSkip_slabSpread(scan.slabSlope, around.size + growth, around.size)
                             : 0.0;
    };
    auto boxStray = [&](double growth) {
        return scan.hasBoxes ? ReflectionSkip_stray(Region_create(scan, growth), scan.slope, scan.normalGrowth,
                                                    around.size)
                             : 0.0;
    };
    const double farGrowth =
        ReflectionSkip_growth(farField, [&](double growth) { return std::max(farField, slabReach(growth)); });
    if (!(farGrowth < infinity))
        return never;
    const double allGrowth = ReflectionSkip_growth(
        farGrowth, [&](double growth) { return std::max({farField, slabReach(growth), boxStray(growth)}); });
    const Region far = Region_create(scan, farGrowth);
    const Region all = Region_create(scan, allGrowth < infinity ? allGrowth : farGrowth);

    // Each object's own part of 3 and 4.
    std::atomic<bool> always{allGrowth < infinity};
    std::atomic<bool> farFieldHolds{true};
    auto insideHalfGrowth = [&](Vector L) {
        for (int axis = 0; axis < 3; axis++) {
            const double c = coordinate(L, axis);
            if (!(c >= scan.low[axis] - 0.5 * farGrowth && c <= scan.high[axis] + 0.5 * farGrowth))
                return false;
        }
        return true;
    };
    auto checkBox = [&](const Bounds& b) {
        if (b.normalGrowth > 0.0f && !(all.diagonal * b.normalGrowth <= ReflectionSkip_maxSphereDistance))
            return false;
        const double stray = ReflectionSkip_stray(all, b.slope, b.normalGrowth, boxSize(b));
        for (int32_t j = 0; j < lights.count; j++) {
            const Vector L = lights.items[j];
            bool clear = false;
            for (int axis = 0; axis < 3 && !clear; axis++)
                clear = ReflectionSkip_keepsClear(coordinate(L, axis), coordinate(b.lower, axis) - stray,
                                                  coordinate(b.upper, axis) + stray);
            if (!clear)
                return false;
        }
        return true;
    };
    // Whether every light, or every light outside W grown by half the far
    // growth, keeps clear of the slab's bands for rays with |O.a| <= originSize.
    auto slabClear = [&](const Bounds& b, int axis, double originSize, bool onlyOutside) {
        const double lower = coordinate(b.lower, axis);
        const double upper = coordinate(b.upper, axis);
        const double spread =
            ReflectionSkip_slabSpread(b.slope, originSize, std::max(std::fabs(lower), std::fabs(upper)));
        for (int32_t j = 0; j < lights.count; j++) {
            const Vector L = lights.items[j];
            if (onlyOutside && insideHalfGrowth(L))
                continue;
            if (!ReflectionSkip_clearOfSlab(coordinate(L, axis), lower, upper, spread))
                return false;
        }
        return true;
    };
    eachChunk([&](int64_t, const Bounds* begin, const Bounds* end) {
        for (const Bounds* b = begin; b != end; b++) {
            const bool wantAlways = always.load(std::memory_order_relaxed);
            const bool wantFar = farFieldHolds.load(std::memory_order_relaxed);
            if (!wantAlways && !wantFar)
                return;
            const Shape shape = shapeOf(*b);
            if (shape.kind == SHAPE_BOX) {
                if (wantAlways && !checkBox(*b))
                    always.store(false, std::memory_order_relaxed);
            } else {
                if (wantAlways && !slabClear(*b, shape.axis, all.axisSize[shape.axis], false))
                    always.store(false, std::memory_order_relaxed);
                if (wantFar && !slabClear(*b, shape.axis, far.axisSize[shape.axis], true))
                    farFieldHolds.store(false, std::memory_order_relaxed);
            }
        }
    });
    if (always.load())
        return ReflectionSkip_of(true, false, all);
    if (farFieldHolds.load())
        return ReflectionSkip_of(false, true, far);
    return never;
}

#include "render/ReflectionSkip.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "geometry/Bounds.h"

// Why the rest of a chain is safe to skip. A mirrored direction
// d - 2 (N . d) N has length 0 only for a normal of length near sqrt(1/2):
// planes and triangles have unit normals, and a sphere's normal (P - C) /
// radius stays near unit length while the rays start within
// ReflectionSkip_maxSphereDistance radii of its centre. A light at an offset
// point S: every hit lies within its object's bounds grown by the slack of its
// ray (geometry/Bounds.h), and every ray starts at the eye or at such an S.
// With every object bounded, the rays that hit have a bounded length, hence a
// bounded slack, so S lies within a known distance of some box; a light
// farther than that from every box is never at an S.
namespace {

// Rays starting farther than this many radii from a sphere's centre can meet
// it with a normal far from unit length: the rounding of the hit point grows
// with the square of that distance (at 1000 radii it takes the length 25% off).
constexpr double ReflectionSkip_maxSphereDistance = 300.0;

// The shading's surface offset, 0.001f, as a double. The double lies 5e-8
// (relative) below the float; ReflectionSkip_relativeRounding covers that.
constexpr double ReflectionSkip_surfaceOffset = 0.001;

// What the bounds promise for a normal's length, besides normalGrowth times the slack.
constexpr double ReflectionSkip_normalLength = 1.02;

// How far beyond the box around the objects and the eye the ray origins are
// assumed to lie, then checked to lie: room enough for the offset points, whose
// stray from their boxes is about a thousandth in a scene of moderate size.
// A larger headroom lengthens the longest ray, hence every slack.
constexpr double ReflectionSkip_originHeadroom = 1.0;

// Relative allowance for rounding: far above the float rounding (6e-8) of the
// coordinates of S = P + 0.001 N and of the double arithmetic here.
constexpr double ReflectionSkip_relativeRounding = 1e-6;

// A light must keep clear of where an offset point S can lie by more than the
// float length of L - S can lose: its squares underflow, so a light within
// about 1e-22 of S gives length 0 as well. One surface offset more is ample.
constexpr double ReflectionSkip_lightClearance = 0.001;

// What the first scan finds out about the objects.
struct ReflectionSkipScan {
    bool hasSpheres;
    bool hasUnbounded;
    double low[3];   // the box around the objects and the eye
    double high[3];
};

void ReflectionSkipScan_merge(ReflectionSkipScan& scan, const ReflectionSkipScan& other)
{
    scan.hasSpheres = scan.hasSpheres || other.hasSpheres;
    scan.hasUnbounded = scan.hasUnbounded || other.hasUnbounded;
    for (int axis = 0; axis < 3; axis++) {
        scan.low[axis] = std::min(scan.low[axis], other.low[axis]);
        scan.high[axis] = std::max(scan.high[axis], other.high[axis]);
    }
}

// One object is the scan of itself alone.
void ReflectionSkipScan_add(ReflectionSkipScan& scan, const Bounds& b)
{
    ReflectionSkipScan_merge(scan, {b.normalGrowth != 0.0f, !Bounds_isFinite(b), {b.lower.x, b.lower.y, b.lower.z},
                                    {b.upper.x, b.upper.y, b.upper.z}});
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

}  // namespace

bool ReflectionSkip_isSafe(const Bounds* bounds, int32_t count, LightArray lights, Vector eye, TaskPool& pool)
{
    const ReflectionSkipChunks chunks = ReflectionSkipChunks_create(count);
    auto eachChunk = [&](auto visit) {
        pool.run(chunks.count, [&](int64_t chunk) {
            const auto begin = static_cast<int32_t>(chunk * chunks.size);
            visit(chunk, bounds + begin, bounds + std::min(count, begin + chunks.size));
        });
    };
    ReflectionSkipScan scan{false, false, {eye.x, eye.y, eye.z}, {eye.x, eye.y, eye.z}};
    ReflectionSkipScan chunkScans[ReflectionSkip_maxChunks];
    eachChunk([&](int64_t chunk, const Bounds* begin, const Bounds* end) {
        ReflectionSkipScan& chunkScan = chunkScans[chunk];
        chunkScan = scan;
        std::for_each(begin, end, [&](const Bounds& b) { ReflectionSkipScan_add(chunkScan, b); });
    });
    for (int chunk = 0; chunk < chunks.count; chunk++)
        ReflectionSkipScan_merge(scan, chunkScans[chunk]);
    // Without lights and spheres neither way of ending the run exists.
    if (lights.count == 0 && !scan.hasSpheres)
        return true;
    if (scan.hasUnbounded)
        return false;
    const double* low = scan.low;
    const double* high = scan.high;
    const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
    const double size = std::max({std::fabs(low[0]), std::fabs(low[1]), std::fabs(low[2]),
                                  std::fabs(high[0]), std::fabs(high[1]), std::fabs(high[2])});
    const double reach = diagonal + ReflectionSkip_originHeadroom;
    // From an origin within reach of the box to a hit inside it: at most the
    // diagonal of the box grown by reach on every side.
    const double longestRay = diagonal + 2.0 * std::sqrt(3.0) * reach;
    // Each object's own test; false as soon as one object fails it.
    auto isClear = [&](const Bounds& b) {
        const double slack = b.slope * longestRay + Bounds_originSlope * (size + reach);
        const double offset = ReflectionSkip_surfaceOffset * (ReflectionSkip_normalLength + b.normalGrowth * slack);
        // The offset point strays this far from the box at most, its own
        // rounding included.
        const double stray = (slack + offset) * (1.0 + ReflectionSkip_relativeRounding) +
                             ReflectionSkip_relativeRounding * (size + reach);
        if (!(stray <= reach))
            return false;
        if (!((diagonal + reach) * b.normalGrowth <= ReflectionSkip_maxSphereDistance))
            return false;
        const double margin = stray + ReflectionSkip_lightClearance;
        for (int32_t j = 0; j < lights.count; j++) {
            const Vector L = lights.items[j];
            const bool near = L.x >= b.lower.x - margin && L.x <= b.upper.x + margin &&
                              L.y >= b.lower.y - margin && L.y <= b.upper.y + margin &&
                              L.z >= b.lower.z - margin && L.z <= b.upper.z + margin;
            if (near)
                return false;
        }
        return true;
    };
    std::atomic<bool> clear{true};
    eachChunk([&](int64_t, const Bounds* begin, const Bounds* end) {
        if (clear.load(std::memory_order_relaxed) && !std::all_of(begin, end, isClear))
            clear.store(false, std::memory_order_relaxed);
    });
    return clear.load();
}

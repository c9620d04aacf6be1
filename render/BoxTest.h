// The box test of the wide nodes: a cone around the ray against all eight of
// a node's boxes, set up once per ray and tree, in float where that is safe.
#pragma once

#include <cmath>
#include <limits>

#include <immintrin.h>

#include "geometry/Bounds.h"
#include "geometry/Ray.h"
#include "render/WideBVH.h"

// The ray as the box test sees it: a cone around the ray whose radius grows by
// the tree's slope per unit of distance on top of a constant pad, so that a
// box holding a hit the objects' own rounding can produce is never missed.
// Each face of a box gives one linear condition on t, t >= (face - origin) *
// inverse or t <= it. On an axis where the direction is more than the slope
// off 0, the lower face of the boxes gives one bound and the upper face the
// other; entryFace and exitFace say which is which. Where the direction
// lies within the slope of 0 both faces give entries: the upper face's is
// left out (its exit origin is -infinity, so its bound is +infinity), which
// only widens the test.
//
// The walk tests the faces in float, one subtraction and one multiplication
// per lane and face, fl(fl(f - o') * i'); a ray keeps the test in double,
// (f - o) * i over the float face converted to double, where its constants
// do not fit in float. The float test passes every lane the double one
// passes. With u = 2^-24 (a float rounding) and e = 2^-53 (a double one):
//
// It suffices that each float entry E <= max(lowest, D) for the double entry
// D, with the float lowest' <= lowest, and that each float exit X >= DX
// wherever the double exit DX >= lowest: if the double test passes a lane,
// every DX >= its largest entry >= lowest, so max(lowest', E...) <=
// max(lowest, D...) <= min(limit, DX...) <= min(limit, X...), the limit
// being a float already (the best distance, the shadow limit).
//
// An entry with inverse i > 0 from origin o: i' = fl((1 - 6u) / (d +- slope)),
// within [i (1 - 7u - 2e), i (1 - 4.9u)], and o' >= o + m for m = 16u M (max
// |d| + slope) >= 16u M / i, with M = max(|lowest|, 2^-100): o' is the
// nearest float to the origin plus the pad grown by m + 2^-23 (max |origin| +
// pad) + 2^-140, whose last terms cover that rounding and the double sums'.
// Write x = f - o, so D >= x i (1 - 2e) for x >= 0.
// - f >= o': then x >= m, and E <= (x - m)(1 + u)^2 i (1 - 4.9u), below
//   x i (1 - 2e) by m i (1 - 2u) or more: E <= D.
// - f < o': E <= 0, so only D < 0 with lowest < 0 matters, and
//   |E| >= (|x| + m) i (1 - 9u - 2e). Where D > lowest, |x| i < |lowest| (1 +
//   4e), and m i >= 16u |lowest| outweighs |x| i (9u + 4e): |E| >= |D|, E <= D.
//   Where D <= lowest, |x| i >= |lowest| (1 - 2e), and with m i >= 16u |lowest|
//   |E| >= |lowest|: E <= lowest.
// Below the normal range a float result is off by at most 2^-150, far
// inside m i >= 2^-120. An exit is the mirror image, i' = fl((1 + 6u) / (d
// +- slope)) and o' <= o - m, and the same steps give X >= DX where DX >=
// lowest (where f < o', DX > lowest is what bounds |x|). A negative inverse
// is the mirror image of a positive one (f, o and i negated). So a lower
// face's origin moves up by m, an upper face's down, whichever bound it gives.
//
// Overflow: a product beyond float range is +-infinity in float and beyond
// float range in double, where it can only stand above every finite limit or
// below lowest, and an entry of +infinity passes only where every exit is
// +infinity too, as the double ones then are beyond float range. The
// subtraction cannot overflow, as |face| + |o'| stays within float range
// (faceSize bounds every face of the tree), and no term is NaN: faces and
// origins are finite, the inverses normal floats. Where the direction lies
// within the slope of 0 the upper face's exit origin stays -infinity, its
// term +infinity. A ray whose constants do not fit (a tiny slope's inverse,
// origins beyond float range) keeps the double test.
template <typename Real>
struct Slabs {
    // Where in a WideNode's bounds, in floats, the lanes of the face giving
    // the entry and of the one giving the exit start, set once per ray.
    int entryFace[3];
    int exitFace[3];
    Real entryOrigin[3];
    Real entryInverse[3];
    Real exitOrigin[3];
    Real exitInverse[3];
    Real lowest;
};

using LaneSlabs = Slabs<double>;
using FloatSlabs = Slabs<float>;

// The first float of the lanes of a side's face along axis in WideNode::bounds.
constexpr int LaneSlabs_face(int side, int axis)
{
    return (side * 3 + axis) * WideNode_width;
}

// One axis of the set-up: the face the cone enters by (side 0 the lower, 1
// the upper) and each face's start and inverse.
template <typename Real>
[[gnu::always_inline]] inline void Slabs_setAxis(Slabs<Real>& slabs, int axis, int entrySide, double entryOrigin,
                                                 double entryInverse, double exitOrigin, double exitInverse)
{
    slabs.entryFace[axis] = LaneSlabs_face(entrySide, axis);
    slabs.exitFace[axis] = LaneSlabs_face(1 - entrySide, axis);
    slabs.entryOrigin[axis] = static_cast<Real>(entryOrigin);
    slabs.entryInverse[axis] = static_cast<Real>(entryInverse);
    slabs.exitOrigin[axis] = static_cast<Real>(exitOrigin);
    slabs.exitInverse[axis] = static_cast<Real>(exitInverse);
}

// The faces of every axis, the lower face's origin moved up by pad and the
// upper's down, the inverses of an entry and of an exit scaled: 1 and 1 for
// the double test. A float set-up has its values checked to fit first.
template <typename Real>
[[gnu::always_inline]] inline void Slabs_setAxes(Slabs<Real>& slabs, Ray ray, double slope, double pad,
                                                 double entryScale, double exitScale)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const double origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    for (int axis = 0; axis < 3; ++axis) {
        // The slope is off every float value, so neither is 0.
        const double plus = direction[axis] + slope;
        const double minus = direction[axis] - slope;
        const double lowerOrigin = origin[axis] + pad;
        const double upperOrigin = origin[axis] - pad;
        if (minus > 0.0)
            Slabs_setAxis(slabs, axis, 0, lowerOrigin, entryScale / plus, upperOrigin, exitScale / minus);
        else if (plus < 0.0)
            Slabs_setAxis(slabs, axis, 1, upperOrigin, entryScale / minus, lowerOrigin, exitScale / plus);
        else
            Slabs_setAxis(slabs, axis, 0, lowerOrigin, entryScale / plus, -infinity, 1.0);
    }
}

// max and min of doubles as single instructions: the compiler would branch
// on some, and the set-up runs once per ray on rays of every direction.
[[gnu::always_inline]] inline double Double_max(double a, double b)
{
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

[[gnu::always_inline]] inline double Double_min(double a, double b)
{
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

// The largest |component| of v, in double.
[[gnu::always_inline]] inline double Vector_largestMagnitude(Vector v)
{
    return Double_max(Double_max(std::fabs(double{v.x}), std::fabs(double{v.y})), std::fabs(double{v.z}));
}

// The double test's pad, with the largest |origin| component.
[[gnu::always_inline]] inline double Slabs_pad(Ray ray, double slope, double lowestDistance, double* originSize)
{
    *originSize = Vector_largestMagnitude(ray.origin);
    // Distances down to lowestDistance need the slack of |t|, which a pad of
    // twice the slope times |lowestDistance| gives for t in [lowest, 0].
    return Bounds_originSlope * *originSize + 2.0 * slope * -lowestDistance + 1e-30;
}

[[gnu::always_inline]] inline LaneSlabs LaneSlabs_create(Ray ray, double slope, double lowestDistance)
{
    double originSize;
    LaneSlabs slabs;
    Slabs_setAxes(slabs, ray, slope, Slabs_pad(ray, slope, lowestDistance, &originSize), 1.0, 1.0);
    slabs.lowest = lowestDistance;
    return slabs;
}

inline constexpr double FloatSlabs_unit = 0x1p-24;

// The float test's set-up for ray in a tree of slope and lowestDistance (a
// float, as the trees' are) whose faces lie within faceSize of 0; false
// where the ray keeps the double test. Inlined into each walk: the set-up is
// then built where the box tests read it instead of being returned through
// memory from a call.
[[gnu::always_inline]] inline bool FloatSlabs_create(Ray ray, double slope, double lowestDistance, float faceSize,
                                                     FloatSlabs* floats)
{
    double originSize;
    const double pad = Slabs_pad(ray, slope, lowestDistance, &originSize);
    const double directionSize = Vector_largestMagnitude(ray.direction);
    // 16u M / |i| with |1 / i| = |d +- slope| (1 +- e) <= (max |d| + slope)(1 + 2^-40).
    const double margin = 16.0 * FloatSlabs_unit * Double_max(std::fabs(lowestDistance), 0x1p-100) *
                          ((directionSize + slope) * (1.0 + 0x1p-40));
    const double floatPad = pad + (margin + 0x1p-23 * (originSize + pad) + 0x1p-140);
    // Every |d +- slope| the set-up divides by is at least ||d| - slope|, and
    // at most max |d| + slope: the inverses are normal floats. Rounding moves
    // each origin by at most 2^-24 of itself.
    const double gap = Double_min(Double_min(std::fabs(std::fabs(double{ray.direction.x}) - slope),
                                             std::fabs(std::fabs(double{ray.direction.y}) - slope)),
                                  std::fabs(std::fabs(double{ray.direction.z}) - slope));
    const double floatMax = std::numeric_limits<float>::max();
    if (!(gap >= 0x1p-125 && directionSize + slope <= 0x1p124 &&
          (originSize + floatPad) * (1.0 + 0x1p-22) + faceSize <= floatMax))
        return false;
    Slabs_setAxes(*floats, ray, slope, floatPad, 1.0 - 6.0 * FloatSlabs_unit, 1.0 + 6.0 * FloatSlabs_unit);
    floats->lowest = static_cast<float>(lowestDistance);
    return true;
}

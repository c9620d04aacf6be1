#include "render/WideBVH.h"

#include <limits>
#include <utility>

#include <immintrin.h>

#include "render/BoxTest.h"
#include "render/LeafSearch.h"
#include "render/ObjectPacket.h"
#include "render/SearchRecord.h"
#include "render/WideCollapse.h"

namespace {

// ---- The walk, once for each instruction set: the same source over lanes
// of floats, or of doubles for the rays that keep the double test, each
// operation the IEEE operation lane by lane.

namespace portable {

// Two SSE registers of four lanes each.
struct FloatLanes {
    using Real = float;
    struct Vector {
        __m128 part[2];
    };

    [[gnu::always_inline]] static Vector splat(float x)
    {
        const __m128 v = _mm_set1_ps(x);
        return {{v, v}};
    }
    // (face - origin) * inverse
    [[gnu::always_inline]] static Vector face(const float* face, float origin, float inverse)
    {
        const __m128 o = _mm_set1_ps(origin);
        const __m128 i = _mm_set1_ps(inverse);
        return {{_mm_mul_ps(_mm_sub_ps(_mm_load_ps(face), o), i), _mm_mul_ps(_mm_sub_ps(_mm_load_ps(face + 4), o), i)}};
    }
    // t > entry ? t : entry, as max(entry, t) in scalar code.
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        return {{_mm_max_ps(t.part[0], entry.part[0]), _mm_max_ps(t.part[1], entry.part[1])}};
    }
    // t < exit ? t : exit, as min(exit, t) in scalar code.
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        return {{_mm_min_ps(t.part[0], exit.part[0]), _mm_min_ps(t.part[1], exit.part[1])}};
    }
    // Bit i set where lane i of a <= lane i of b.
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm_movemask_ps(_mm_cmple_ps(a.part[0], b.part[0])) |
               _mm_movemask_ps(_mm_cmple_ps(a.part[1], b.part[1])) << 4;
    }
    [[gnu::always_inline]] static void store(float* out, Vector v)
    {
        _mm_storeu_ps(out, v.part[0]);
        _mm_storeu_ps(out + 4, v.part[1]);
    }

    // For the packet walk, over a lane per ray. From 32-byte aligned floats.
    [[gnu::always_inline]] static Vector load(const float* in) { return {{_mm_load_ps(in), _mm_load_ps(in + 4)}}; }
    // All bits set where lane i of a <= lane i of b, none elsewhere.
    [[gnu::always_inline]] static Vector lessEqualMask(Vector a, Vector b)
    {
        return {{_mm_cmple_ps(a.part[0], b.part[0]), _mm_cmple_ps(a.part[1], b.part[1])}};
    }
    [[gnu::always_inline]] static int bits(Vector mask)
    {
        return _mm_movemask_ps(mask.part[0]) | _mm_movemask_ps(mask.part[1]) << 4;
    }
    // a where mask is set, else b.
    [[gnu::always_inline]] static Vector select(Vector mask, Vector a, Vector b)
    {
        Vector v;
        for (int k = 0; k < 2; ++k)
            v.part[k] = _mm_or_ps(_mm_and_ps(mask.part[k], a.part[k]), _mm_andnot_ps(mask.part[k], b.part[k]));
        return v;
    }
    // rows[i] lane j becomes rows[j] lane i: four 4 x 4 blocks, the two off the
    // diagonal swapped.
    [[gnu::always_inline]] static void transpose(Vector rows[8])
    {
        for (int block = 0; block < 4; ++block) {
            const int row = block / 2 * 4;
            const int part = block % 2;
            _MM_TRANSPOSE4_PS(rows[row].part[part], rows[row + 1].part[part], rows[row + 2].part[part],
                              rows[row + 3].part[part]);
        }
        for (int k = 0; k < 4; ++k)
            std::swap(rows[k].part[1], rows[4 + k].part[0]);
    }
};

// Four SSE registers of two lanes each.
struct DoubleLanes {
    using Real = double;
    struct Vector {
        __m128d part[4];
    };

    [[gnu::always_inline]] static Vector splat(double x)
    {
        const __m128d v = _mm_set1_pd(x);
        return {{v, v, v, v}};
    }
    // (face - origin) * inverse
    [[gnu::always_inline]] static Vector face(const float* face, double origin, double inverse)
    {
        const __m128d o = _mm_set1_pd(origin);
        const __m128d i = _mm_set1_pd(inverse);
        Vector t;
        for (int k = 0; k < 2; ++k) {
            const __m128 floats = _mm_load_ps(face + 4 * k);
            t.part[2 * k] = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(floats), o), i);
            t.part[2 * k + 1] = _mm_mul_pd(_mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(floats, floats)), o), i);
        }
        return t;
    }
    // t > entry ? t : entry, as max(entry, t) in scalar code.
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        for (int k = 0; k < 4; ++k)
            entry.part[k] = _mm_max_pd(t.part[k], entry.part[k]);
        return entry;
    }
    // t < exit ? t : exit, as min(exit, t) in scalar code.
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        for (int k = 0; k < 4; ++k)
            exit.part[k] = _mm_min_pd(t.part[k], exit.part[k]);
        return exit;
    }
    // Bit i set where lane i of a <= lane i of b.
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        int bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= _mm_movemask_pd(_mm_cmple_pd(a.part[k], b.part[k])) << (2 * k);
        return bits;
    }
    [[gnu::always_inline]] static void store(double* out, Vector v)
    {
        for (int k = 0; k < 4; ++k)
            _mm_storeu_pd(out + 2 * k, v.part[k]);
    }
};

#include "render/WideBVHWalk.inc"
#include "render/WidePacketWalk.inc"

}  // namespace portable

// Everything defined from here to the end of the namespace is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace avx2 {

// One AVX register of eight lanes.
struct FloatLanes {
    using Real = float;
    using Vector = __m256;

    [[gnu::always_inline]] static Vector splat(float x) { return _mm256_set1_ps(x); }
    [[gnu::always_inline]] static Vector face(const float* face, float origin, float inverse)
    {
        return _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(face), _mm256_set1_ps(origin)), _mm256_set1_ps(inverse));
    }
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t) { return _mm256_max_ps(t, entry); }
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t) { return _mm256_min_ps(t, exit); }
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LE_OQ));
    }
    [[gnu::always_inline]] static void store(float* out, Vector v) { _mm256_storeu_ps(out, v); }

    // For the packet walk, over a lane per ray. From 32-byte aligned floats.
    [[gnu::always_inline]] static Vector load(const float* in) { return _mm256_load_ps(in); }
    // All bits set where lane i of a <= lane i of b, none elsewhere.
    [[gnu::always_inline]] static Vector lessEqualMask(Vector a, Vector b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    [[gnu::always_inline]] static int bits(Vector mask) { return _mm256_movemask_ps(mask); }
    // a where mask is set, else b.
    [[gnu::always_inline]] static Vector select(Vector mask, Vector a, Vector b) { return _mm256_blendv_ps(b, a, mask); }
    // rows[i] lane j becomes rows[j] lane i.
    [[gnu::always_inline]] static void transpose(Vector rows[8])
    {
        __m256 pairs[8];
        for (int k = 0; k < 4; ++k) {
            pairs[2 * k] = _mm256_unpacklo_ps(rows[2 * k], rows[2 * k + 1]);
            pairs[2 * k + 1] = _mm256_unpackhi_ps(rows[2 * k], rows[2 * k + 1]);
        }
        __m256 quads[8];
        for (int k = 0; k < 2; ++k) {
            quads[4 * k] = _mm256_shuffle_ps(pairs[4 * k], pairs[4 * k + 2], 0x44);
            quads[4 * k + 1] = _mm256_shuffle_ps(pairs[4 * k], pairs[4 * k + 2], 0xEE);
            quads[4 * k + 2] = _mm256_shuffle_ps(pairs[4 * k + 1], pairs[4 * k + 3], 0x44);
            quads[4 * k + 3] = _mm256_shuffle_ps(pairs[4 * k + 1], pairs[4 * k + 3], 0xEE);
        }
        for (int k = 0; k < 4; ++k) {
            rows[k] = _mm256_permute2f128_ps(quads[k], quads[4 + k], 0x20);
            rows[4 + k] = _mm256_permute2f128_ps(quads[k], quads[4 + k], 0x31);
        }
    }
};

// Two AVX registers of four lanes each.
struct DoubleLanes {
    using Real = double;
    struct Vector {
        __m256d low;
        __m256d high;
    };

    [[gnu::always_inline]] static Vector splat(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
    [[gnu::always_inline]] static Vector face(const float* face, double origin, double inverse)
    {
        const __m256d o = _mm256_set1_pd(origin);
        const __m256d i = _mm256_set1_pd(inverse);
        return {_mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_load_ps(face)), o), i),
                _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtps_pd(_mm_load_ps(face + 4)), o), i)};
    }
    [[gnu::always_inline]] static Vector max(Vector entry, Vector t)
    {
        return {_mm256_max_pd(t.low, entry.low), _mm256_max_pd(t.high, entry.high)};
    }
    [[gnu::always_inline]] static Vector min(Vector exit, Vector t)
    {
        return {_mm256_min_pd(t.low, exit.low), _mm256_min_pd(t.high, exit.high)};
    }
    [[gnu::always_inline]] static int lessEqual(Vector a, Vector b)
    {
        return _mm256_movemask_pd(_mm256_cmp_pd(a.low, b.low, _CMP_LE_OQ)) |
               _mm256_movemask_pd(_mm256_cmp_pd(a.high, b.high, _CMP_LE_OQ)) << 4;
    }
    [[gnu::always_inline]] static void store(double* out, Vector v)
    {
        _mm256_storeu_pd(out, v.low);
        _mm256_storeu_pd(out + 4, v.high);
    }
};

#include "render/WideBVHWalk.inc"
#include "render/WidePacketWalk.inc"

}  // namespace avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

template <typename Search>
auto WideBVH_tallied(const WideBVH& wide, Search search)
{
    if (wide.counts == nullptr) {
        NoTally none;
        return search(none);
    }
    TestTally tally;
    const auto result = search(tally);
    wide.counts->nodeTests.fetch_add(tally.nodeTests, std::memory_order_relaxed);
    wide.counts->objectTests.fetch_add(tally.objectTests, std::memory_order_relaxed);
    return result;
}

int32_t WideBVH_nearestIndex(const WideBVH* wide, Ray ray, InstructionSet set)
{
    return WideBVH_tallied(*wide, [&](auto& tally) {
        return set == InstructionSet::avx2 ? avx2::WideBVH_nearestIndex(*wide, ray, tally)
                                           : portable::WideBVH_nearestIndex(*wide, ray, tally);
    });
}

int32_t WideBVH_nearestHit(const WideBVH* wide, ObjectArray objects, Ray ray, HitData* hit, InstructionSet set)
{
    const int32_t index = WideBVH_nearestIndex(wide, ray, set);
    // The whole hit only for the winner, from the object itself.
    if (index >= 0)
        *hit = objects.items[index]->hitData(objects.items[index], ray);
    return index;
}

int WideBVH_isOccluded(const WideBVH* wide, Ray ray, float limit, InstructionSet set)
{
    const bool occluded = WideBVH_tallied(*wide, [&](auto& tally) {
        return set == InstructionSet::avx2 ? avx2::WideBVH_occluded(*wide, ray, limit, tally)
                                           : portable::WideBVH_occluded(*wide, ray, limit, tally);
    });
    return occluded ? 1 : 0;
}

void WideBVH_nearestIndices(const WideBVH* wide, const Ray* rays, int count, int32_t* indices, InstructionSet set)
{
    WideBVH_tallied(*wide, [&](auto& tally) {
        if (set == InstructionSet::avx2)
            avx2::WideBVH_nearestIndices(*wide, rays, count, indices, tally);
        else
            portable::WideBVH_nearestIndices(*wide, rays, count, indices, tally);
        return 0;
    });
}

unsigned WideBVH_occludedRays(const WideBVH* wide, const Ray* rays, const float* limits, int count,
                              InstructionSet set)
{
    return WideBVH_tallied(*wide, [&](auto& tally) {
        return set == InstructionSet::avx2 ? avx2::WideBVH_occludedRays(*wide, rays, limits, count, tally)
                                           : portable::WideBVH_occludedRays(*wide, rays, limits, count, tally);
    });
}

int WideBVH_overlappingLanes(const WideNode* node, Ray ray, double slope, float lowestDistance, float limit,
                             InstructionSet set)
{
    const bool onAvx2 = set == InstructionSet::avx2;
    FloatSlabs floats;
    if (FloatSlabs_create(ray, slope, lowestDistance, WideNode_faceSize(*node), &floats))
        return onAvx2 ? avx2::Slabs_overlappingLanes<avx2::FloatLanes>(floats, *node, limit)
                      : portable::Slabs_overlappingLanes<portable::FloatLanes>(floats, *node, limit);
    const LaneSlabs slabs = LaneSlabs_create(ray, slope, lowestDistance);
    return onAvx2 ? avx2::Slabs_overlappingLanes<avx2::DoubleLanes>(slabs, *node, limit)
                  : portable::Slabs_overlappingLanes<portable::DoubleLanes>(slabs, *node, limit);
}

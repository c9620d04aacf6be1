// One packet of the searches: the records of up to four objects of one kind
// side by side, and the primitives' distance tests on its four lanes at once.
#pragma once

#include <cstdint>

#include <immintrin.h>

#include "geometry/Object.h"
#include "geometry/Ray.h"
#include "render/SearchRecord.h"

// Float f of lane l lies at floats[f * 4 + l]. Each lane's test is the
// same float operations in the same order as the primitive's own test, so
// that each lane gives the bits the object's own test gives.
constexpr int Packet_width = 4;

// Each lane's object and kind as a record header holds them; all bits set in
// an unused lane. Every used lane has the kind of lane 0.
struct PacketHeader {
    uint32_t objectAndKind[Packet_width];
};

constexpr uint32_t PacketHeader_unused = ~0u;
static_assert(sizeof(PacketHeader) % sizeof(__m128) == 0, "the floats start on a 16-byte boundary");

// The floats of one lane: a record's payload, in its order.
int32_t Packet_floatsOf(uint32_t kind);
int32_t Packet_sizeOf(uint32_t kind);
// An empty packet of packetSize bytes: every lane unused, every float 0, so
// that the room a packet of a smaller kind leaves is 0 too.
void Packet_clear(unsigned char* packet, int32_t packetSize);
// The floats of object, at index, into its lane of the packet.
void Packet_fillLane(unsigned char* packet, int lane, const Object* object, int32_t index);

// The lanes of the packet that hold an object, as bits.
[[gnu::always_inline]] inline int Packet_usedLanes(const unsigned char* packet)
{
    const __m128i unused = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(packet)),
                                           _mm_set1_epi32(static_cast<int>(PacketHeader_unused)));
    return ~_mm_movemask_ps(_mm_castsi128_ps(unused)) & ((1 << Packet_width) - 1);
}

// Calls visit(packet, lanes) for each packet that slots [first, first + count)
// reach, with the used lanes of the range in that packet as bits, until it
// returns true; returns whether one did. count is below 29.
template <typename Visit>
[[gnu::always_inline]] inline bool Slots_visit(const unsigned char* packets, int32_t packetSize, int32_t first,
                                               int32_t count, Visit visit)
{
    const auto slot = static_cast<uint32_t>(first);
    const unsigned char* packet =
        packets + static_cast<std::size_t>(slot / Packet_width) * static_cast<std::size_t>(packetSize);
    // The range's lanes from the first packet on, four bits a packet.
    unsigned lanes = ((1u << count) - 1) << (slot % Packet_width);
    for (; lanes != 0; lanes >>= Packet_width, packet += packetSize)
        if (visit(packet, static_cast<int>(lanes & ((1u << Packet_width) - 1)) & Packet_usedLanes(packet)))
            return true;
    return false;
}

// The ray's components, each in all four lanes.
struct RayLanes {
    __m128 origin[3];
    __m128 direction[3];
};

[[gnu::always_inline]] inline RayLanes RayLanes_create(Ray ray)
{
    return {{_mm_set1_ps(ray.origin.x), _mm_set1_ps(ray.origin.y), _mm_set1_ps(ray.origin.z)},
            {_mm_set1_ps(ray.direction.x), _mm_set1_ps(ray.direction.y), _mm_set1_ps(ray.direction.z)}};
}

// Vector_dotProduct lane by lane: (a.x b.x + a.y b.y) + a.z b.z.
[[gnu::always_inline]] inline __m128 Lanes_dot(const __m128 a[3], const __m128 b[3])
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a[0], b[0]), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
}

// Plane_rayDistance lane by lane over normal[3], distanceFromOrigin: the lanes
// that hit as bits, their distances in distance.
[[gnu::always_inline]] inline int Packet_planeHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    const __m128 denom = Lanes_dot(floats, ray.direction);
    distance = _mm_div_ps(_mm_sub_ps(floats[3], Lanes_dot(floats, ray.origin)), denom);
    const __m128 zero = _mm_setzero_ps();
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpneq_ps(denom, zero), _mm_cmpge_ps(distance, zero)));
}

// The supporting plane, then Triangle_isInside lane by lane, over the floats
// of TriangleRecord.
[[gnu::always_inline]] inline int Packet_triangleHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    const int hits = Packet_planeHits(floats, ray, distance);
    if (hits == 0)
        return 0;
    __m128 w[3];
    for (int axis = 0; axis < 3; ++axis)
        w[axis] = _mm_sub_ps(_mm_add_ps(ray.origin[axis], _mm_mul_ps(ray.direction[axis], distance)), floats[4 + axis]);
    const __m128 wDotEdge1 = Lanes_dot(w, floats + 7);
    const __m128 wDotEdge2 = Lanes_dot(w, floats + 10);
    const __m128 edge2LengthSquared = floats[13];
    const __m128 edgeDot = floats[14];
    const __m128 s = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(wDotEdge1, edge2LengthSquared), _mm_mul_ps(edgeDot, wDotEdge2)),
                                floats[15]);
    const __m128 t = _mm_div_ps(_mm_sub_ps(wDotEdge2, _mm_mul_ps(edgeDot, s)), edge2LengthSquared);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 sInside = _mm_and_ps(_mm_cmpgt_ps(s, zero), _mm_cmplt_ps(s, one));
    const __m128 tInside = _mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmplt_ps(t, one));
    const __m128 inside = _mm_and_ps(_mm_and_ps(sInside, tInside), _mm_cmple_ps(_mm_add_ps(s, t), one));
    return hits & _mm_movemask_ps(inside);
}

// Sphere_rayDistance lane by lane over center[3], radiusSquared; the root is
// taken in double and rounded to float, as there.
[[gnu::always_inline]] inline int Packet_sphereHits(const __m128* floats, const RayLanes& ray, __m128& distance)
{
    __m128 l[3];
    for (int axis = 0; axis < 3; ++axis)
        l[axis] = _mm_sub_ps(floats[axis], ray.origin[axis]);
    const __m128 radiusSquared = floats[3];
    const __m128 c = Lanes_dot(l, l);
    const __m128 b = Lanes_dot(l, ray.direction);
    const __m128 disc = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b, b), radiusSquared), c);
    const __m128d rootLow = _mm_sqrt_pd(_mm_cvtps_pd(disc));
    const __m128d rootHigh = _mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(disc, disc)));
    const __m128 root = _mm_movelh_ps(_mm_cvtpd_ps(rootLow), _mm_cvtpd_ps(rootHigh));
    // Inside: the far root, always a hit. Outside: the near root, if ahead enough and real.
    const __m128 inside = _mm_cmpgt_ps(radiusSquared, c);
    distance = _mm_or_ps(_mm_and_ps(inside, _mm_add_ps(b, root)), _mm_andnot_ps(inside, _mm_sub_ps(b, root)));
    const __m128 zero = _mm_setzero_ps();
    const __m128 outside =
        _mm_and_ps(_mm_cmpge_ps(_mm_add_ps(b, _mm_set1_ps(0.001f)), zero), _mm_cmpge_ps(disc, zero));
    return _mm_movemask_ps(_mm_or_ps(inside, outside));
}

// The lanes among `lanes`, all used, whose object reports a hit, as bits,
// with the distances in distance.
[[gnu::always_inline]] inline int Packet_hits(const unsigned char* packet, int lanes, const RayLanes& ray,
                                              __m128& distance)
{
    const uint32_t kind = Record_kind(packet);
    const auto* floats = reinterpret_cast<const __m128*>(packet + sizeof(PacketHeader));
    int hits;
    if (kind == RECORD_TRIANGLE)
        hits = Packet_triangleHits(floats, ray, distance);
    else if (kind == RECORD_SPHERE)
        hits = Packet_sphereHits(floats, ray, distance);
    else
        hits = Packet_planeHits(floats, ray, distance);
    return hits & lanes;
}

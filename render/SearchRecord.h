// The searches' records of the objects: each object's index and kind, and
// the floats its primitive's distance test reads, with that test on them.
#pragma once

#include <cstdint>

#include "geometry/Object.h"
#include "geometry/Plane.h"
#include "geometry/Ray.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "geometry/Vector.h"
#include "render/ObjectSource.h"

enum : uint32_t { RECORD_SPHERE, RECORD_TRIANGLE, RECORD_PLANE };

// The kind in the low two bits, the index in the object array above them.
struct RecordHeader {
    uint32_t objectAndKind;
};

constexpr int RecordHeader_kindBits = 2;
// Far beyond any scene that fits in memory: every object takes 200 bytes and more.
constexpr int32_t RecordHeader_maxObjects = int32_t{1} << (32 - RecordHeader_kindBits - 1);

struct SphereRecord {
    Vector center;
    float radiusSquared;
};

struct PlaneRecord {
    Vector normal;
    float distanceFromOrigin;
};

// The supporting plane's floats, then the inside test's: what the
// triangle's whole hit reads besides its pigment.
using TriangleRecord = TriangleFloats;
static_assert(sizeof(TriangleRecord) == 16 * sizeof(float));

template <typename Payload>
constexpr int32_t Record_size = static_cast<int32_t>(sizeof(RecordHeader) + sizeof(Payload));

// The record kind of an object, from the constructor that made it; or of an
// object of that type (Object::type).
uint32_t Record_kindOf(const Object* object);
uint32_t Record_kindOfType(int32_t type);
int32_t Record_sizeOf(uint32_t kind);
// The header and payload of object, at index, at record, which has room for its kind.
void Record_writeObject(unsigned char* record, const Object* object, int32_t index);

// Records for the objects at indices[0, count), one size for all: the largest
// their kinds need. The room a smaller record leaves is 0. Fatal "Out of
// memory building the object hierarchy".
unsigned char* Records_create(const ObjectSource& objects, const int32_t* indices, int32_t count,
                              int32_t* recordSize);

template <typename Payload>
[[gnu::always_inline]] inline const Payload* Record_payload(const unsigned char* record)
{
    return reinterpret_cast<const Payload*>(record + sizeof(RecordHeader));
}

[[gnu::always_inline]] inline uint32_t Record_kind(const unsigned char* record)
{
    return reinterpret_cast<const RecordHeader*>(record)->objectAndKind & ((1u << RecordHeader_kindBits) - 1);
}

[[gnu::always_inline]] inline int32_t Record_object(const unsigned char* record)
{
    return static_cast<int32_t>(reinterpret_cast<const RecordHeader*>(record)->objectAndKind >> RecordHeader_kindBits);
}

// The distance the object's hitData reports for the ray, computed from the
// record by the primitives' own distance tests; false where it reports a miss.
[[gnu::always_inline]] inline bool Record_distance(const unsigned char* record, Ray ray, float* distance)
{
    const uint32_t kind = Record_kind(record);
    if (kind == RECORD_TRIANGLE) {
        const TriangleRecord* triangle = Record_payload<TriangleRecord>(record);
        float denom;
        float s;
        float t;
        return Plane_rayDistance(triangle->normal, triangle->distanceFromOrigin, ray, distance, &denom) &&
               Triangle_isInside(triangle->vertex, triangle->edge1, triangle->edge2, triangle->edge2LengthSquared,
                                 triangle->edgeDot, triangle->denominator, ray, *distance, &s, &t);
    }
    if (kind == RECORD_SPHERE) {
        const SphereRecord* sphere = Record_payload<SphereRecord>(record);
        return Sphere_rayDistance(sphere->center, sphere->radiusSquared, ray, distance) != SPHERE_MISS;
    }
    const PlaneRecord* plane = Record_payload<PlaneRecord>(record);
    float denom;
    return Plane_rayDistance(plane->normal, plane->distanceFromOrigin, ray, distance, &denom) != 0;
}

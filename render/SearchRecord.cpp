/*
 * Packs objects into flat byte records, a header word followed by the floats of one primitive. An
 * object's type picks its kind, and the kind fixes both the payload layout and the size. Building
 * a list takes two passes over the objects, one to find the common record size and one to write at
 * multiples of it.
 */
#include "render/SearchRecord.h"

#include <algorithm>
#include <cstring>

#include "render/WideBuild.h"

uint32_t Record_kindOf(const Object* object)
{
    return Record_kindOfType(object->type);
}

uint32_t Record_kindOfType(int32_t type)
{
    if (type == OBJECT_SPHERE)
        return RECORD_SPHERE;
    if (type == OBJECT_TRIANGLE)
        return RECORD_TRIANGLE;
    // Any type that is neither sphere nor triangle counts as a plane.
    return RECORD_PLANE;
}

int32_t Record_sizeOf(uint32_t kind)
{
    if (kind == RECORD_SPHERE)
        return Record_size<SphereRecord>;
    if (kind == RECORD_TRIANGLE)
        return Record_size<TriangleRecord>;
    return Record_size<PlaneRecord>;
}

namespace {

template <typename Payload>
void Record_write(unsigned char* record, int32_t index, uint32_t kind, const Payload& payload)
{
    // Index 5 of kind RECORD_TRIANGLE (1) gives 5 << 2 | 1 = 21; an index of 2^30 or more would
    // lose its top bits.
    const RecordHeader header{static_cast<uint32_t>(index) << RecordHeader_kindBits | kind};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, &payload, sizeof payload);
}

}  // namespace

// Bytes beyond the payload are left as they were, so the caller clears them.
void Record_writeObject(unsigned char* record, const Object* object, int32_t index)
{
    const uint32_t kind = Record_kindOf(object);
    if (kind == RECORD_SPHERE) {
        const auto* sphere = static_cast<const Sphere*>(object->primitive);
        Record_write(record, index, kind, SphereRecord{sphere->center, sphere->radiusSquared});
    } else if (kind == RECORD_TRIANGLE) {
        Record_write(record, index, kind, Triangle_floats(static_cast<const Triangle*>(object->primitive)));
    } else {
        const auto* plane = static_cast<const Plane*>(object->primitive);
        Record_write(record, index, kind, PlaneRecord{plane->normal, plane->distanceFromOrigin});
    }
}

unsigned char* Records_create(const ObjectSource& objects, const int32_t* indices, int32_t count,
                              int32_t* recordSize)
{
    // An empty list still reports the header's size, not 0.
    int32_t size = static_cast<int32_t>(sizeof(RecordHeader));
    for (int32_t i = 0; i < count; ++i)
        size = std::max(size, objects.with(indices[i], [](const Object* object) {
            return Record_sizeOf(Record_kindOf(object));
        }));
    // Widened before multiplying: 40 million records of 68 bytes exceed int32_t.
    const std::size_t bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    auto* records = WideBVH_allocate<unsigned char>(bytes);
    std::memset(records, 0, bytes);
    for (int32_t i = 0; i < count; ++i)
        objects.with(indices[i], [&](const Object* object) {
            Record_writeObject(records + static_cast<std::size_t>(i) * static_cast<std::size_t>(size), object,
                               indices[i]);
        });
    *recordSize = size;
    return records;
}

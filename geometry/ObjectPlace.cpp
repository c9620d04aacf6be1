/*
 * Reduces an object to ten words, its kind and the floats of its geometry, and hashes those words.
 * Comparison is by bits, so 0.0 and -0.0 count as different places.
 */
#include "geometry/ObjectPlace.h"

#include <cstring>

#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"

ObjectPlace ObjectPlace_of(const Object* object)
{
    std::array<float, 10> values{};
    values[0] = static_cast<float>(object->type);
    const auto put = [&](size_t i, Vector v) {
        values[i] = v.x;
        values[i + 1] = v.y;
        values[i + 2] = v.z;
    };
    // Here type picks the cast, so it must match the primitive; any value but sphere or plane is
    // read as a triangle, whose three vectors fill words 1 to 9.
    if (object->type == OBJECT_SPHERE) {
        const auto* sphere = static_cast<const Sphere*>(object->primitive);
        put(1, sphere->center);
        values[4] = sphere->radius;
    } else if (object->type == OBJECT_PLANE) {
        const auto* plane = static_cast<const Plane*>(object->primitive);
        put(1, plane->normal);
        values[4] = plane->distanceFromOrigin;
    } else {
        const auto* triangle = static_cast<const Triangle*>(object->primitive);
        put(1, triangle->vertex);
        put(4, triangle->edge1);
        put(7, triangle->edge2);
    }
    ObjectPlace bits;
    std::memcpy(bits.data(), values.data(), sizeof bits);
    return bits;
}

uint64_t ObjectPlace_hash(const Object* object)
{
    // Each word mixed in with a multiply and a shift, as in splitmix64.
    uint64_t hash = 0x9e3779b97f4a7c15u;
    for (const uint32_t word : ObjectPlace_of(object)) {
        hash = (hash ^ word) * 0xbf58476d1ce4e5b9u;
        // A multiply carries changes only upwards; the shift brings high bits back down before the
        // next word.
        hash ^= hash >> 31;
    }
    return hash;
}

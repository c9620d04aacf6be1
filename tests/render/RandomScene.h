// Seeded random scenes for the differential tests of the accelerated searches:
// spheres (tiny, huge, negative and zero radii), triangles (slivers, tiny and
// huge ones), planes, coincident copies, image maps, and rays that start on
// surfaces.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/Error.h"
#include "geometry/HitData.h"
#include "geometry/Object.h"
#include "geometry/ObjectArray.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/Triangle.h"
#include "image/Bitmap.h"
#include "render/InstructionSet.h"

// Bit-for-bit equality of two results (a miss compares only the flag).
inline bool RandomScene_sameHit(const HitData& a, const HitData& b)
{
    if (a.hit != b.hit)
        return false;
    if (!a.hit)
        return true;
    return std::memcmp(&a.distance, &b.distance, sizeof a.distance) == 0 &&
           std::memcmp(&a.normal, &b.normal, sizeof a.normal) == 0 && a.color == b.color;
}

// The image maps' pixels, kept until the test binary ends: a scene's objects
// may outlive the RandomScene that made them.
class RandomScene_ImagePool {
public:
    ~RandomScene_ImagePool()
    {
        for (const Bitmap& image : images_)
            Bitmap_delete(image);
    }
    void keep(Bitmap image) { images_.push_back(image); }

private:
    std::vector<Bitmap> images_;
};

inline RandomScene_ImagePool RandomScene_images;

class RandomScene {
public:
    explicit RandomScene(uint32_t seed) : random_(seed) {}

    std::vector<Object*> objects;
    // When set, each object's finish is drawn from a few (materials shared
    // and not); otherwise reflection 0 and diffuse 1.
    bool variedFinishes = false;

    ObjectArray array() { return {static_cast<int32_t>(objects.size()), objects.data()}; }

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    int integer(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }

    Vector point(double extent)
    {
        return {static_cast<float>(uniform(-extent, extent)), static_cast<float>(uniform(-extent, extent)),
                static_cast<float>(uniform(-extent, extent))};
    }

    // A unit direction made the way the tracer makes them: a float vector normalised.
    Vector direction()
    {
        while (true) {
            const Vector v = point(1.0);
            if (Vector_dotProduct(v, v) > 0.01f)
                return Vector_normalize(v);
        }
    }

    Color color()
    {
        return {static_cast<unsigned char>(integer(0, 255)), static_cast<unsigned char>(integer(0, 255)),
                static_cast<unsigned char>(integer(0, 255))};
    }

    // A flat colour, or now and then a small image of random texels, so that
    // hits carry texels looked up from their surface coordinates.
    Pigment pigment()
    {
        if (!chance(0.2))
            return Pigment_createColor(color());
        const Bitmap image = Bitmap_create(static_cast<uint32_t>(integer(1, 5)), static_cast<uint32_t>(integer(1, 4)));
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                Bitmap_setColorAt(image, x, y, color());
        RandomScene_images.keep(image);
        return Pigment_createBitmap(image);
    }

    struct Surface {
        float reflection;
        float diffuse;
    };
    Surface surface()
    {
        if (!variedFinishes)
            return {0.0f, 1.0f};
        static constexpr float coefficients[] = {0.0f, 0.25f, 0.5f, 1.0f, -0.0f};
        return {coefficients[integer(0, 4)], coefficients[integer(0, 4)]};
    }

    void addSphere(Vector center, float radius)
    {
        const Pigment paint = pigment();
        const Surface s = surface();
        objects.push_back(
            Object_createSphere(Sphere_create(center, radius, {0, 1, 0}, {1, 0, 0}, paint, s.reflection, s.diffuse)));
    }

    // Degenerate corners are fatal at creation; such a triangle is left out.
    void addTriangle(Vector a, Vector b, Vector c)
    {
        const Pigment paint = pigment();
        const Surface s = surface();
        try {
            objects.push_back(Object_createTriangle(Triangle_createFromPoints(a, b, c, paint, s.reflection, s.diffuse)));
        } catch (const FatalError&) {
        }
    }

    void addPlane(Vector normal, Vector point)
    {
        const Pigment paint = pigment();
        const Surface s = surface();
        objects.push_back(Object_createPlane(Plane_create(normal, point, paint, s.reflection, s.diffuse)));
    }

    // A mixed scene of about count objects within extent of the origin.
    void fill(int count, double extent)
    {
        for (int i = 0; i < count; ++i) {
            const int kind = integer(0, 99);
            const Vector center = point(extent);
            if (kind < 30) {
                addSphere(center, static_cast<float>(uniform(0.05, 0.3) * extent));
            } else if (kind < 34) {
                addSphere(center, static_cast<float>(uniform(1e-5, 1e-2) * extent));
            } else if (kind < 37) {
                addSphere(Vector_multiply(30.0f, center), static_cast<float>(uniform(5.0, 40.0) * extent));
            } else if (kind < 41) {
                addSphere(center, static_cast<float>(-uniform(0.05, 0.3) * extent));
            } else if (kind < 42) {
                addSphere(center, 0.0f);
            } else if (kind < 70) {
                const float size = static_cast<float>(uniform(0.02, 0.4) * extent);
                addTriangle(center, Vector_add(center, Vector_multiply(size, direction())),
                            Vector_add(center, Vector_multiply(size, direction())));
            } else if (kind < 78) {
                // A sliver: the third corner just off the line of the other two.
                const Vector a = center;
                const Vector b = Vector_add(center, Vector_multiply(static_cast<float>(0.3 * extent), direction()));
                const float along = static_cast<float>(uniform(-0.5, 1.5));
                const Vector onLine = Vector_add(a, Vector_multiply(along, Vector_subtract(b, a)));
                const float off = static_cast<float>(std::pow(10.0, uniform(-7.0, -1.0)) * extent);
                addTriangle(a, b, Vector_add(onLine, Vector_multiply(off, direction())));
            } else if (kind < 81) {
                const float size = static_cast<float>(std::pow(10.0, uniform(-8.0, -3.0)) * extent);
                addTriangle(center, Vector_add(center, Vector_multiply(size, direction())),
                            Vector_add(center, Vector_multiply(size, direction())));
            } else if (kind < 83) {
                const float size = static_cast<float>(uniform(5.0, 50.0) * extent);
                addTriangle(center, Vector_add(center, Vector_multiply(size, direction())),
                            Vector_add(center, Vector_multiply(size, direction())));
            } else if (kind < 86) {
                const Vector normal = chance(0.5) ? direction() : Vector{0, 1, 0};
                addPlane(normal, center);
            } else if (kind < 94 && !objects.empty()) {
                // The same object twice, or a second record of the same surface.
                objects.push_back(objects[static_cast<std::size_t>(integer(0, static_cast<int>(objects.size()) - 1))]);
            } else {
                // A triangle lying in a plane object, and a sphere twice over.
                const Vector normal = direction();
                addPlane(normal, center);
                const Vector u = Vector_normalize(Vector_crossProduct(normal, direction()));
                const Vector v = Vector_crossProduct(normal, u);
                const float size = static_cast<float>(0.3 * extent);
                addTriangle(center, Vector_add(center, Vector_multiply(size, u)),
                            Vector_add(center, Vector_multiply(size, v)));
                const float radius = static_cast<float>(uniform(0.05, 0.3) * extent);
                addSphere(center, radius);
                addSphere(center, radius);
            }
        }
    }

    // A point on the surface of object i, or near it, as rays from surfaces start.
    Vector pointNear(std::size_t i, double extent)
    {
        const Object* object = objects[i];
        const Bounds bounds = object->bounds(object);
        if (!Bounds_isFinite(bounds))
            return point(extent);
        const Vector center = Vector_multiply(0.5f, Vector_add(bounds.lower, bounds.upper));
        const Vector half = Vector_multiply(0.5f, Vector_subtract(bounds.upper, bounds.lower));
        return {center.x + half.x * static_cast<float>(uniform(-1.2, 1.2)),
                center.y + half.y * static_cast<float>(uniform(-1.2, 1.2)),
                center.z + half.z * static_cast<float>(uniform(-1.2, 1.2))};
    }

private:
    std::mt19937 random_;
};

// The straightforward searches, as the shading defines them: every object in
// index order, the lower index kept on equal distances.
inline int32_t RandomScene_linearNearest(ObjectArray objects, Ray ray, HitData* hit)
{
    int32_t nearest = -1;
    float best = INFINITY;
    for (int32_t i = 0; i < objects.count; ++i) {
        const HitData h = objects.items[i]->hitData(objects.items[i], ray);
        if (h.hit && h.distance < best) {
            *hit = h;
            nearest = i;
            best = h.distance;
        }
    }
    return nearest;
}

inline bool RandomScene_linearOccluded(ObjectArray objects, Ray ray, float limit)
{
    for (int32_t i = 0; i < objects.count; ++i) {
        const HitData h = objects.items[i]->hitData(objects.items[i], ray);
        if (h.hit && h.distance < limit)
            return true;
    }
    return false;
}

// Objects 0 to 2 without finite bounds (a plane, a sphere about a NaN centre,
// one of infinite radius), then object 3, a unit sphere at (0, 0, 5) that has
// them.
inline void RandomScene_addUnboundedThenBounded(RandomScene& scene)
{
    scene.addPlane({0, 1, 0}, {0, -1, 0});
    scene.addSphere({NAN, 0, 0}, 1.0f);
    scene.addSphere({0, 0, 5}, INFINITY);
    scene.addSphere({0, 0, 5}, 1.0f);
}

// Every instruction set this processor runs: each search path is tested on
// every run where the machine allows it.
inline std::vector<InstructionSet> RandomScene_instructionSets()
{
    std::vector<InstructionSet> sets;
    for (const InstructionSet set : {InstructionSet::portable, InstructionSet::avx2})
        if (InstructionSet_isAvailable(set))
            sets.push_back(set);
    return sets;
}

// Fewer rays where every instruction is checked.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
inline constexpr int RandomScene_workScale = 1;
#else
inline constexpr int RandomScene_workScale = 25;
#endif

#include "scenecheck/SceneScreen.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "geometry/Error.h"
#include "geometry/Object.h"
#include "geometry/TaskPool.h"
#include "scenecheck/SceneCheck.h"
#include "tracer/Tracer.h"

namespace {

// Below this many hashes one thread looks at them all.
constexpr size_t leastToShare = 1 << 16;
constexpr int bucketBits = 10;

// Whether two of count hashes are equal: each goes into an open-addressed
// table twice their number large, from the bits below a bucket's.
bool anyTwoEqualIn(const uint64_t* hashes, size_t count)
{
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    std::vector<uint64_t> table(size);
    std::vector<bool> used(size, false);
    for (size_t i = 0; i < count; i++) {
        size_t slot = (hashes[i] >> 16) & (size - 1);
        for (; used[slot]; slot = (slot + 1) & (size - 1))
            if (table[slot] == hashes[i])
                return true;
        used[slot] = true;
        table[slot] = hashes[i];
    }
    return false;
}

// Whether two of the hashes are equal. On several threads the hashes are
// sent, chunk by chunk, to buckets by their top bits, and each bucket is
// looked at on its own. Equal hashes stand for objects in one place, or for
// the rare collision, which costs the caller a closer look and nothing else.
bool anyTwoEqual(const std::vector<uint64_t>& hashes, int threadCount)
{
    if (threadCount <= 1 || hashes.size() < leastToShare)
        return anyTwoEqualIn(hashes.data(), hashes.size());
    constexpr size_t buckets = size_t{1} << bucketBits;
    const auto bucketOf = [](uint64_t hash) { return static_cast<size_t>(hash >> (64 - bucketBits)); };
    const size_t chunks = static_cast<size_t>(threadCount) * 4;
    const size_t chunkSize = (hashes.size() + chunks - 1) / chunks;
    const auto chunkRange = [&](int64_t chunk, size_t& begin, size_t& end) {
        begin = std::min(hashes.size(), static_cast<size_t>(chunk) * chunkSize);
        end = std::min(hashes.size(), begin + chunkSize);
    };
    // places[chunk][bucket]: first the chunk's count for the bucket, then
    // where its part of the bucket starts in the buckets' order.
    std::vector<uint32_t> places(chunks * buckets, 0);
    TaskPool pool(threadCount);
    pool.run(static_cast<int64_t>(chunks), [&](int64_t chunk) {
        size_t begin, end;
        chunkRange(chunk, begin, end);
        uint32_t* counts = &places[static_cast<size_t>(chunk) * buckets];
        for (size_t i = begin; i < end; i++)
            counts[bucketOf(hashes[i])]++;
    });
    std::vector<uint32_t> bucketStarts(buckets + 1);
    uint32_t at = 0;
    for (size_t bucket = 0; bucket < buckets; bucket++) {
        bucketStarts[bucket] = at;
        for (size_t chunk = 0; chunk < chunks; chunk++) {
            const uint32_t count = places[chunk * buckets + bucket];
            places[chunk * buckets + bucket] = at;
            at += count;
        }
    }
    bucketStarts[buckets] = at;
    // Left as allocated: every word is written before it is read.
    const std::unique_ptr<uint64_t[]> byBucket = std::make_unique_for_overwrite<uint64_t[]>(hashes.size());
    pool.run(static_cast<int64_t>(chunks), [&](int64_t chunk) {
        size_t begin, end;
        chunkRange(chunk, begin, end);
        uint32_t* next = &places[static_cast<size_t>(chunk) * buckets];
        for (size_t i = begin; i < end; i++)
            byBucket[next[bucketOf(hashes[i])]++] = hashes[i];
    });
    std::atomic<bool> found{false};
    pool.run(static_cast<int64_t>(buckets), [&](int64_t bucket) {
        const uint32_t first = bucketStarts[static_cast<size_t>(bucket)];
        if (anyTwoEqualIn(byBucket.get() + first, bucketStarts[static_cast<size_t>(bucket) + 1] - first))
            found.store(true, std::memory_order_relaxed);
    });
    return found.load();
}

bool anyLightShutIn(const ObjectSource& objects, LightList lights)
{
    for (int32_t i = 0; i < objects.count(); i++) {
        if (objects.type(i) != OBJECT_SPHERE)
            continue;
        const bool shutIn = objects.with(i, [&](const Object* object) {
            for (LightList node = lights; !LightList_isEmpty(node); node = node->next)
                if (SceneCheck_shutsIn(static_cast<const Sphere*>(object->primitive), node->light))
                    return true;
            return false;
        });
        if (shutIn)
            return true;
    }
    return false;
}

// Whether no light may reach a surface the rays of the rectangle see: the
// first hit of each pixel's ray is lit, in an order spread over the whole
// rectangle (a step through the pixels coprime to their number), until one
// is lit. A fatal error on the way is left to the checker.
bool maybeNothingLit(const World* world, PictureRectangle area)
{
    const int64_t count = int64_t{area.width} * area.height;
    int64_t step = 1;
    for (const int64_t prime : {2654435761LL, 40503LL, 10007LL, 7LL})
        if (std::gcd(prime, count) == 1) {
            step = prime % count;
            break;
        }
    bool anySurface = false;
    try {
        for (int64_t k = 0, pixel = 0; k < count; k++, pixel = (pixel + step) % count) {
            const Ray ray = Tracer_primaryRay(world, area.left + static_cast<int32_t>(pixel % area.width),
                                              area.top + static_cast<int32_t>(pixel / area.width));
            const FirstHitLight light = World_firstHitLight(world, ray);
            if (light == FirstHitLight::LIT)
                return false;
            anySurface |= light != FirstHitLight::MISS;
        }
    } catch (const FatalError&) {
        return true;
    }
    return anySurface;
}

}  // namespace

bool SceneScreen_objectsMayFind(const SceneNotes& notes, const ObjectSource& objects, const Camera& camera,
                                LightList lights)
{
    // A camera that looks nowhere ends the World's build, which the checker
    // then explains.
    const Vector sight = Vector_subtract(camera.lookAt, camera.location);
    if (Vector_length(sight) == 0)
        return true;
    if (SceneCheck_everyBoundedObjectBehind(objects, camera, Vector_normalize(sight)))
        return true;
    return notes.anySphere.load() && anyLightShutIn(objects, lights);
}

bool SceneScreen_mayFind(const SceneNotes& notes, bool objectsMayFind, const World* world,
                         const CommandLineScan& options, PictureRectangle area, int threadCount)
{
    if (options.refusal || SceneCheck_stretchesPixels(options.parameters))
        return true;
    if (notes.cameras > 1 || notes.backgrounds > 1 || notes.colorOutsideRange.load() ||
        notes.imageMapOnPlane.load() || notes.negativeRadius.load() || notes.idlePlaneNumber.load())
        return true;
    if (objectsMayFind)
        return true;
    if (!options.quick && world->lights.count == 0 && world->objects.count > 0)
        return true;
    if (!options.quick && world->lights.count > 0 && maybeNothingLit(world, area))
        return true;
    return anyTwoEqual(notes.placeHashes, threadCount);
}

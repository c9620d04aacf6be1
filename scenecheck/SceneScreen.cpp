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
// The pixels one task of the look for a lit surface follows.
constexpr int64_t stretchLength = 4096;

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

// What the lights show along a stretch of the spread order of pixels: the
// first lit pixel or fatal error met, or whether any ray hit a surface.
struct LightLook {
    enum { NOTHING, LIT, FATAL } event;
    bool anySurface;
};

// a b mod m for 0 <= a, b < m, by doubling: a b itself may not fit.
int64_t productModulo(int64_t a, int64_t b, int64_t m)
{
    const auto modulus = static_cast<uint64_t>(m);
    uint64_t product = 0;
    for (auto addend = static_cast<uint64_t>(a), times = static_cast<uint64_t>(b); times != 0; times >>= 1) {
        if (times & 1)
            product = (product + addend) % modulus;
        addend = (addend + addend) % modulus;
    }
    return static_cast<int64_t>(product);
}

// Pixels k = first..last-1 of the order, pixel k being (k * step) mod count.
LightLook lookForLight(const World* world, PictureRectangle area, int64_t step, int64_t first, int64_t last)
{
    const int64_t count = int64_t{area.width} * area.height;
    LightLook look{LightLook::NOTHING, false};
    try {
        for (int64_t k = first, pixel = productModulo(first, step, count); k < last;
             k++, pixel = (pixel + step) % count) {
            const Ray ray = Tracer_primaryRay(world, area.left + static_cast<int32_t>(pixel % area.width),
                                              area.top + static_cast<int32_t>(pixel / area.width));
            const FirstHitLight light = World_firstHitLight(world, ray);
            if (light == FirstHitLight::LIT)
                return {LightLook::LIT, look.anySurface};
            look.anySurface |= light != FirstHitLight::MISS;
        }
    } catch (const FatalError&) {
        look.event = LightLook::FATAL;
    }
    return look;
}

// Whether no light may reach a surface the rays of the rectangle see: the
// first hit of each pixel's ray is lit, in an order spread over the whole
// rectangle (a step through the pixels coprime to their number), until one
// is lit. A fatal error on the way is left to the checker. The first stretch
// of the order is looked along on this thread, where a lit pixel is met at
// once in most scenes; the rest in stretches on threadCount threads, with
// the answer of the one thread: the first lit pixel or fatal error in the
// order decides.
bool maybeNothingLit(const World* world, PictureRectangle area, int threadCount)
{
    const int64_t count = int64_t{area.width} * area.height;
    int64_t step = 1;
    for (const int64_t prime : {2654435761LL, 40503LL, 10007LL, 7LL})
        if (std::gcd(prime, count) == 1) {
            step = prime % count;
            break;
        }
    const LightLook head = lookForLight(world, area, step, 0, std::min(count, stretchLength));
    if (head.event != LightLook::NOTHING || count <= stretchLength)
        return head.event == LightLook::FATAL || (head.event == LightLook::NOTHING && head.anySurface);
    const int64_t stretches = (count - 1) / stretchLength;
    std::vector<LightLook> looks(static_cast<size_t>(stretches));
    // No stretch beyond the first one known to end the look is begun.
    std::atomic<int64_t> firstEvent{stretches};
    TaskPool pool(threadCount);
    pool.run(stretches, [&](int64_t i) {
        if (i > firstEvent.load(std::memory_order_relaxed))
            return;
        const int64_t first = (i + 1) * stretchLength;
        looks[static_cast<size_t>(i)] = lookForLight(world, area, step, first, std::min(count, first + stretchLength));
        if (looks[static_cast<size_t>(i)].event == LightLook::NOTHING)
            return;
        for (int64_t known = firstEvent.load(); i < known && !firstEvent.compare_exchange_weak(known, i);)
            ;
    });
    const int64_t decisive = firstEvent.load();
    if (decisive < stretches)
        return looks[static_cast<size_t>(decisive)].event == LightLook::FATAL;
    return head.anySurface || std::any_of(looks.begin(), looks.end(), [](const LightLook& look) { return look.anySurface; });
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
    if (!options.quick && world->lights.count > 0 && maybeNothingLit(world, area, threadCount))
        return true;
    return anyTwoEqual(notes.placeHashes, threadCount);
}

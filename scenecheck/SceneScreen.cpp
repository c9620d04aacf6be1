#include "scenecheck/SceneScreen.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "geometry/Object.h"
#include "geometry/TaskPool.h"
#include "scenecheck/SceneCheck.h"

namespace {

// Below this many hashes one thread sorts them all.
constexpr size_t leastToShare = 1 << 16;
constexpr int bucketBits = 10;

bool anyAdjacentEqual(std::vector<uint64_t>::iterator first, std::vector<uint64_t>::iterator last)
{
    std::sort(first, last);
    return std::adjacent_find(first, last) != last;
}

// Whether two of the hashes are equal: on several threads, the hashes are
// sent to buckets by their top bits, chunk by chunk, and each bucket is
// sorted on its own. Equal hashes stand for objects in one place, or for
// the rare collision, which costs the caller a closer look and nothing else.
bool anyTwoEqual(const std::vector<uint64_t>& hashes, int threadCount)
{
    if (threadCount <= 1 || hashes.size() < leastToShare) {
        std::vector<uint64_t> sorted = hashes;
        return anyAdjacentEqual(sorted.begin(), sorted.end());
    }
    constexpr size_t buckets = size_t{1} << bucketBits;
    const auto bucketOf = [](uint64_t hash) { return static_cast<size_t>(hash >> (64 - bucketBits)); };
    const size_t chunkSize = leastToShare / 4;
    const size_t chunks = (hashes.size() + chunkSize - 1) / chunkSize;
    // counts[chunk][bucket], then where each chunk's part of each bucket starts.
    std::vector<size_t> counts(chunks * buckets, 0);
    TaskPool pool(threadCount);
    pool.run(static_cast<int64_t>(chunks), [&](int64_t chunk) {
        const size_t begin = static_cast<size_t>(chunk) * chunkSize;
        const size_t end = std::min(hashes.size(), begin + chunkSize);
        for (size_t i = begin; i < end; i++)
            counts[static_cast<size_t>(chunk) * buckets + bucketOf(hashes[i])]++;
    });
    std::vector<size_t> bucketStarts(buckets + 1);
    size_t at = 0;
    for (size_t bucket = 0; bucket < buckets; bucket++) {
        bucketStarts[bucket] = at;
        for (size_t chunk = 0; chunk < chunks; chunk++) {
            const size_t count = counts[chunk * buckets + bucket];
            counts[chunk * buckets + bucket] = at;
            at += count;
        }
    }
    bucketStarts[buckets] = at;
    std::vector<uint64_t> sorted(hashes.size());
    pool.run(static_cast<int64_t>(chunks), [&](int64_t chunk) {
        size_t* next = &counts[static_cast<size_t>(chunk) * buckets];
        const size_t begin = static_cast<size_t>(chunk) * chunkSize;
        const size_t end = std::min(hashes.size(), begin + chunkSize);
        for (size_t i = begin; i < end; i++)
            sorted[next[bucketOf(hashes[i])]++] = hashes[i];
    });
    std::atomic<bool> found{false};
    pool.run(static_cast<int64_t>(buckets), [&](int64_t bucket) {
        const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(bucketStarts[static_cast<size_t>(bucket)]);
        const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(bucketStarts[static_cast<size_t>(bucket) + 1]);
        if (anyAdjacentEqual(first, last))
            found.store(true, std::memory_order_relaxed);
    });
    return found.load();
}

// Every bounded object behind the camera: the first one that is not ends the look.
bool everyBoundedObjectBehind(const World* world, Vector forward)
{
    bool anyBounded = false;
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        const Bounds box = object->bounds(object);
        if (!Bounds_isFinite(box))
            continue;
        if (!SceneCheck_boxLiesBehind(world->camera, forward, box))
            return false;
        anyBounded = true;
    }
    return anyBounded;
}

bool everyLightBehind(const World* world, Vector forward)
{
    for (int32_t j = 0; j < world->lights.count; j++)
        if (!SceneCheck_liesBehind(world->camera, forward, world->lights.items[j]))
            return false;
    return world->lights.count > 0;
}

bool anyLightShutIn(const World* world)
{
    for (int32_t i = 0; i < world->objects.count; i++) {
        const Object* object = world->objects.items[i];
        if (object->type != OBJECT_SPHERE)
            continue;
        for (int32_t j = 0; j < world->lights.count; j++)
            if (SceneCheck_shutsIn(static_cast<const Sphere*>(object->primitive), world->lights.items[j]))
                return true;
    }
    return false;
}

}  // namespace

bool SceneScreen_mayFind(const SceneNotes& notes, const World* world, const CommandLineScan& options,
                         int threadCount)
{
    if (options.refusal || SceneCheck_stretchesPixels(options.parameters))
        return true;
    if (notes.cameras > 1 || notes.backgrounds > 1 || notes.colorOutsideRange.load() || notes.imageMapOnPlane.load())
        return true;
    // The World was made, so the line of sight has a length.
    const Vector forward = Vector_normalize(Vector_subtract(world->camera.lookAt, world->camera.location));
    if (everyLightBehind(world, forward) || everyBoundedObjectBehind(world, forward))
        return true;
    if (notes.anySphere.load() && anyLightShutIn(world))
        return true;
    return anyTwoEqual(notes.placeHashes, threadCount);
}

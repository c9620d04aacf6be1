// The World build on a pool of threads: the thread count the render uses, no
// thread on one processor, the same World on any number of threads, and fatal
// errors in the order, and with the outcome, of one thread.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "geometry/Error.h"
#include "geometry/ObjectList.h"
#include "render/RandomScene.h"
#include "render/RowScheduler.h"
#include "render/World.h"
#include "render/WorldComparison.h"

namespace {

// Narrows the calling thread's affinity mask to one of its processors for as
// long as it lives.
class OneProcessor {
public:
    OneProcessor()
    {
        EXPECT_EQ(sched_getaffinity(0, sizeof original_, &original_), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
            if (CPU_ISSET(cpu, &original_)) {
                CPU_SET(cpu, &one);
                break;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    ~OneProcessor() { EXPECT_EQ(sched_setaffinity(0, sizeof original_, &original_), 0); }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t original_;
};

const Camera lookingAlongZ = Camera_create({0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 1, 1, 1, 8, 8);

World* buildOn(int threads, ObjectList objects, LightList lights, Camera camera = lookingAlongZ)
{
    WorldOptions options;
    options.threadCount = threads;
    return World_createWithOptions(objects, lights, camera, Color{}, options);
}

// What the bounds operations below see: the threads that ask them, how many
// times they are asked, and the indices whose bounds fail.
struct BoundsWatch {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> calls{0};
    std::set<int32_t> failing;
    std::vector<const Object*> objects;  // by index, to name the failing ones
};
BoundsWatch* currentWatch = nullptr;

Bounds watchedBounds(const Object* object)
{
    currentWatch->calls++;
    {
        const std::lock_guard<std::mutex> lock(currentWatch->mutex);
        currentWatch->threads.insert(std::this_thread::get_id());
    }
    for (int32_t index : currentWatch->failing)
        if (currentWatch->objects[static_cast<std::size_t>(index)] == object)
            Error_raise("bounds of " + std::to_string(index));
    return Bounds_createFromSphere(static_cast<const Sphere*>(object->primitive));
}

// count spheres whose bounds are asked through watchedBounds.
class WatchedScene {
public:
    explicit WatchedScene(int count)
    {
        RandomScene random(17);
        for (int i = 0; i < count; i++)
            random.addSphere(random.point(50.0), 0.5f);
        copies_.reserve(random.objects.size());
        for (const Object* object : random.objects) {
            copies_.push_back(*object);
            copies_.back().bounds = watchedBounds;
            objects_.push_back(&copies_.back());
        }
        watch_.objects.assign(objects_.begin(), objects_.end());
        currentWatch = &watch_;
    }
    ~WatchedScene() { currentWatch = nullptr; }
    WatchedScene(const WatchedScene&) = delete;
    WatchedScene& operator=(const WatchedScene&) = delete;

    ObjectList list() const { return listOf(objects_); }
    BoundsWatch& watch() { return watch_; }

private:
    std::vector<Object> copies_;
    std::vector<Object*> objects_;
    BoundsWatch watch_;
};

TEST(WorldBuild, UsesTheProcessorsTheRenderUses)
{
    EXPECT_EQ(WorldOptions{}.threadCount, RowScheduler_processorCount());
    const OneProcessor one;
    EXPECT_EQ(WorldOptions{}.threadCount, 1);
    EXPECT_EQ(RenderOptions_default().threadCount, 1);
}

TEST(WorldBuild, OnOneProcessorNoThreadIsStarted)
{
    WatchedScene scene(40000);
    const OneProcessor one;
    const WorldHandle world(World_createWithOptions(scene.list(), LightList_createEmpty(), lookingAlongZ, Color{},
                                                    WorldOptions{}));
    EXPECT_EQ(scene.watch().calls.load(), 40000);
    EXPECT_EQ(scene.watch().threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(WorldBuild, TheViewFramesFatalErrorComesBeforeTheHierarchy)
{
    WatchedScene scene(40000);
    const Camera nowhere = Camera_create({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 1, 1, 1, 8, 8);
    for (const int threads : {1, 4}) {
        std::string message;
        try {
            const WorldHandle world(buildOn(threads, scene.list(), LightList_createEmpty(), nowhere));
        } catch (const FatalError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "0") << threads << " threads";
        EXPECT_EQ(scene.watch().calls.load(), 0) << threads << " threads";
    }
}

TEST(WorldBuild, AFailureOnAThreadComesOutAsOnOne)
{
    WatchedScene scene(40000);
    // In different chunks of the work; the lower index fails first on one thread.
    scene.watch().failing = {33000, 9000};
    for (const int threads : {1, 2, 15}) {
        std::string message;
        try {
            const WorldHandle world(buildOn(threads, scene.list(), LightList_createEmpty()));
        } catch (const FatalError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "bounds of 9000") << threads << " threads";
    }
}

// The arrays, the skip decision and the searches' wide trees with their
// packets, as bytes.
std::string bytesOf(const World& world)
{
    std::string bytes;
    auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
    append(world.objects.items, sizeof(Object*) * static_cast<std::size_t>(world.objects.count));
    append(world.lights.items, sizeof(Light) * static_cast<std::size_t>(world.lights.count));
    return bytes + searchBytes(world);
}

TEST(WorldBuild, TheWorldIsTheSameOnAnyNumberOfThreads)
{
    RandomScene random(23);
    // Enough objects for several stretches of the list and chunks of the work.
    random.fill(30000, 20.0);
    // Bounded objects only, and lights clear of them, so that the skip
    // decision is worked out to the end rather than refused early.
    std::vector<Object*> bounded;
    for (Object* object : random.objects)
        if (Bounds_isFinite(object->bounds(object)))
            bounded.push_back(object);
    const ObjectList objects = listOf(bounded);
    LightList lights = LightList_createEmpty();
    lights = LightList_insert({0, 500, -500}, lights);
    const WorldHandle reference(buildOn(1, objects, lights));
    ASSERT_EQ(reference->bvh.unbounded.count, 0);
    ASSERT_GT(reference->bvh.trees[0].packetCount, 0);
    ASSERT_GT(reference->bvh.trees[1].packetCount, 0);
    const std::string expected = bytesOf(*reference);
    for (const int threads : {2, 3, 15}) {
        const WorldHandle world(buildOn(threads, objects, lights));
        EXPECT_TRUE(bytesOf(*world) == expected) << threads << " threads";
    }
}

}  // namespace

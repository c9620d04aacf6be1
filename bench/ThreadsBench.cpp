// Times trace, and World_create, on one thread and on several, on generated
// scenes, and prints the speed-ups; checks that every run gives the one-thread
// image, and every build the one-thread hierarchy.
// Usage: bench_threads [--tiny] [thread counts...] (default: 1 and the
// processors of the affinity mask; --tiny renders small scenes small, once,
// to check that it still runs).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/SceneGenerator.h"
#include "bench/TimedTrace.h"
#include "bench/Timing.h"
#include "render/RowScheduler.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

struct SceneCase {
    const char* name;
    SceneGenerator_Kind generate;
    long size;
    int32_t reflectionDepth;
};

// What one run of the benchmark measures.
struct Plan {
    int32_t width;
    int32_t height;
    int repeats;  // the best of this many renders is timed
    std::vector<SceneCase> scenes;
};

// The height field's rows cost about the same; in the sphere scene the rows
// near the horizon cost far more than the rest, and the dearest row alone
// bounds the time on many threads.
const Plan fullPlan = {1280, 960, 5,
                       {
                           {"height field", SceneGenerator_heightField, 100000, 2},
                           {"spheres", SceneGenerator_spheres, 10000, 5},
                       }};
const Plan tinyPlan = {16, 12, 1,
                       {
                           {"height field", SceneGenerator_heightField, 50, 2},
                           {"spheres", SceneGenerator_spheres, 20, 5},
                       }};

struct Run {
    double seconds;
    std::vector<unsigned char> pixels;
};

// The best of a few renders.
Run timeTrace(const Plan& plan, const World* world, int32_t reflectionDepth, int threads)
{
    Run best{1e300, {}};
    for (int i = 0; i < plan.repeats; i++) {
        double seconds;
        const Bitmap bitmap =
            timedTrace(world, plan.width, plan.height, reflectionDepth, 0, RenderOptions{threads}, &seconds);
        best.seconds = std::min(best.seconds, seconds);
        best.pixels.assign(bitmap.data, bitmap.data + static_cast<size_t>(plan.width) * plan.height * 3);
        Bitmap_delete(bitmap);
    }
    return best;
}

// The searches' wide trees and their packets as bytes.
std::vector<unsigned char> treeBytes(const World* world)
{
    std::vector<unsigned char> bytes;
    for (const WideTree& tree : world->bvh.trees) {
        const auto* nodes = reinterpret_cast<const unsigned char*>(tree.nodes);
        bytes.insert(bytes.end(), nodes, nodes + sizeof(WideNode) * static_cast<std::size_t>(tree.nodeCount));
        bytes.insert(bytes.end(), tree.packets,
                     tree.packets + static_cast<std::size_t>(tree.packetSize) * static_cast<std::size_t>(tree.packetCount));
    }
    return bytes;
}

struct Build {
    double seconds;
    std::vector<unsigned char> tree;
};

// The best of a few World_create calls on the scene the globals hold.
Build timeBuild(const Plan& plan, int threads)
{
    Build best{1e300, {}};
    for (int i = 0; i < plan.repeats; i++) {
        WorldOptions options;
        options.threadCount = threads;
        const auto start = std::chrono::steady_clock::now();
        const WorldHandle world(
            World_createWithOptions(global_objectList, global_lightList, global_camera, global_background, options));
        best.seconds = std::min(best.seconds, secondsSince(start));
        best.tree = treeBytes(world.get());
    }
    return best;
}

// One row of a table: the time on threads against one thread's; false when
// the result differs from one thread's.
bool printRow(int threads, double seconds, double oneThreadSeconds, bool same, const char* difference)
{
    const double speedUp = oneThreadSeconds / seconds;
    std::printf("%8d %10.4f %9.2f %11.2f%s\n", threads, seconds, speedUp, speedUp / threads, same ? "" : difference);
    return same;
}

// The generated scene, parsed and built as tracer does it. The World of the
// scene before must be gone: the reset releases its objects.
WorldHandle readScene(const Plan& plan, const SceneCase& scene)
{
    char path[] = "/tmp/tracer-bench-threads-XXXXXX";
    close(mkstemp(path));
    SceneGenerator_writeFile(path, scene.generate, scene.size);
    Scene_reset();
    yyin = std::fopen(path, "r");
    WorldHandle world(parse(1.0f, plan.width, plan.height, 1.0f, 0.75f));
    std::fclose(yyin);
    std::remove(path);
    return world;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool tiny = argc > 1 && std::string(argv[1]) == "--tiny";
    const Plan& plan = tiny ? tinyPlan : fullPlan;
    std::vector<int> threadCounts;
    for (int i = tiny ? 2 : 1; i < argc; i++)
        threadCounts.push_back(std::atoi(argv[i]));
    if (threadCounts.empty())
        threadCounts = {1, RowScheduler_processorCount()};

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("threads: %d x %d, best of %d; %d processors in the affinity mask; "
                "load average %.2f %.2f %.2f\n",
                plan.width, plan.height, plan.repeats, RowScheduler_processorCount(), load[0], load[1], load[2]);
    int status = 0;
    for (const SceneCase& scene : plan.scenes) {
        const WorldHandle world = readScene(plan, scene);
        std::printf("%s, %ld objects, -r %d\n", scene.name, scene.size, scene.reflectionDepth);
        std::printf("%8s %10s %9s %11s\n", "threads", "seconds", "speed-up", "per thread");
        const Run reference = timeTrace(plan, world.get(), scene.reflectionDepth, 1);
        for (int threads : threadCounts) {
            const Run run = threads == 1 ? reference : timeTrace(plan, world.get(), scene.reflectionDepth, threads);
            if (!printRow(threads, run.seconds, reference.seconds, run.pixels == reference.pixels,
                          "  IMAGE DIFFERS FROM ONE THREAD"))
                status = 1;
        }
        std::printf("World_create\n");
        const Build referenceBuild = timeBuild(plan, 1);
        for (int threads : threadCounts) {
            const Build build = threads == 1 ? referenceBuild : timeBuild(plan, threads);
            if (!printRow(threads, build.seconds, referenceBuild.seconds, build.tree == referenceBuild.tree,
                          "  HIERARCHY DIFFERS FROM ONE THREAD"))
                status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}

// Times the render of a scene at a shallow reflection depth and at a deep
// one, in turn, on one thread and on all, and prints the medians and their
// ratio: what depth costs once the chains have settled. Each scene runs in a
// child of its own, from fresh scene globals.
// Usage: bench_depth [--tiny] [mirrors.scene] (the example scene of two facing
// mirrors, read with its own view; run it from a directory holding its image
// map, checker.ppm. --tiny renders small scenes small, once, to check that it
// still runs).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/InChild.h"
#include "bench/SceneGenerator.h"
#include "bench/TimedTrace.h"
#include "bench/Timing.h"
#include "render/RowScheduler.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

struct DepthCase {
    std::string name;
    std::string path;   // the scene text
    float zoom, worldWidth, worldHeight;
    int32_t shallow;
    int32_t deep;
};

constexpr int maxRounds = 9;

// What one scene's child measures, for one thread (0) and all (1).
struct DepthMeasurement {
    int failed;
    double shallowSeconds[2];  // medians
    double deepSeconds[2];
    double pairedRatio[2];     // the median of deep / shallow, round by round
    int deepIsSettled;         // the deep image is the image at settledDepth
};

DepthMeasurement measure(const DepthCase& c, int32_t width, int32_t height, int rounds)
{
    DepthMeasurement m{};
    yyin = std::fopen(c.path.c_str(), "r");
    if (yyin == nullptr)
        return {1, {}, {}, {}, 0};
    Tracer_prepareScene(Parameters_create(c.zoom, c.worldWidth, c.worldHeight, width, height));
    if (yyparse() != 0)
        return {1, {}, {}, {}, 0};
    WorldHandle world(World_create(global_objectList, global_lightList, global_camera, global_background));
    const int threadCounts[2] = {1, RowScheduler_processorCount()};
    auto render = [&](int32_t depth, int threads, double* time) {
        return timedTrace(world.get(), width, height, depth, 0, RenderOptions{threads}, time);
    };
    for (int k = 0; k < 2; k++) {
        std::vector<double> shallow, deep, ratio;
        for (int round = 0; round < rounds; round++) {
            double a = 0, b = 0;
            Bitmap_delete(render(c.shallow, threadCounts[k], &a));
            Bitmap_delete(render(c.deep, threadCounts[k], &b));
            shallow.push_back(a);
            deep.push_back(b);
            ratio.push_back(b / a);
        }
        m.shallowSeconds[k] = median(shallow);
        m.deepSeconds[k] = median(deep);
        m.pairedRatio[k] = median(ratio);
    }
    // The deep picture is the settled one: the same as at a depth well past
    // where this scene's chains settle.
    double unused = 0;
    const Bitmap deepImage = render(c.deep, threadCounts[1], &unused);
    const Bitmap settledImage = render(2000, threadCounts[1], &unused);
    const std::size_t bytes = std::size_t{deepImage.width} * deepImage.height * 3;
    m.deepIsSettled = std::equal(deepImage.data, deepImage.data + bytes, settledImage.data);
    Bitmap_delete(deepImage);
    Bitmap_delete(settledImage);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    bool tiny = false;
    std::string mirrors;
    for (int i = 1; i < argc; i++) {
        const std::string argument = argv[i];
        if (argument == "--tiny")
            tiny = true;
        else if (mirrors.empty() && argument[0] != '-')
            mirrors = argument;
        else {
            std::fprintf(stderr, "usage: bench_depth [--tiny] [mirrors.scene]\n");
            return 2;
        }
    }
    const int32_t width = tiny ? 32 : 640;
    const int32_t height = tiny ? 24 : 480;
    const int rounds = tiny ? 1 : 5;

    char directoryTemplate[] = "/tmp/tracer-depth-XXXXXX";
    const std::string directory = mkdtemp(directoryTemplate);
    auto generated = [&](const char* name, SceneGenerator_Kind generate, long size) {
        const std::string path = directory + "/" + name + ".scene";
        SceneGenerator_writeFile(path, generate, size);
        return path;
    };
    auto closedBox = [](std::FILE* out, long, uint64_t seed) { return SceneGenerator_closedMirrorBox(out, seed); };
    std::vector<DepthCase> cases;
    if (!mirrors.empty())
        cases.push_back({"mirrors", mirrors, 3.0f, 4.0f, 3.0f, 24, 10000000});
    const long spheres = tiny ? 20 : 10000;
    const long triangles = tiny ? 50 : 100000;
    cases.push_back({"spheres", generated("spheres", SceneGenerator_spheres, spheres), 1.0f, 1.0f, 0.75f, 5, 1000});
    cases.push_back({"mesh-floor", generated("mesh-floor", SceneGenerator_heightFieldOverFloor, triangles), 1.0f,
                     1.0f, 0.75f, 5, 1000});
    const std::string box = generated("closed-box", closedBox, 0);
    cases.push_back({"closed-box", box, 1.0f, 1.0f, 0.75f, 5, 10000000});
    cases.push_back({"closed-box", box, 1.0f, 1.0f, 0.75f, 24, 10000000});

    std::printf("%-11s %5s %9s %7s %9s %9s %7s %7s  %s\n", "scene", "cores", "-r", "vs -r", "shallow s", "deep s",
                "ratio", "paired", "deep image");
    int status = 0;
    for (const DepthCase& c : cases) {
        DepthMeasurement failed{};
        failed.failed = 1;
        long peakKilobytes = 0;
        const DepthMeasurement m =
            inQuietChild([&] { return measure(c, width, height, rounds); }, failed, peakKilobytes);
        if (m.failed) {
            std::printf("%-11s failed\n", c.name.c_str());
            status = 1;
            continue;
        }
        for (int k = 0; k < 2; k++)
            std::printf("%-11s %5s %9d %7d %9.4f %9.4f %7.3f %7.3f  %s\n", c.name.c_str(), k == 0 ? "one" : "all",
                        c.deep, c.shallow, m.shallowSeconds[k], m.deepSeconds[k],
                        m.deepSeconds[k] / m.shallowSeconds[k], m.pairedRatio[k],
                        m.deepIsSettled ? "settled" : "NOT THE -r 2000 IMAGE");
        std::fflush(stdout);
        if (!m.deepIsSettled)
            status = 1;
    }
    for (const char* name : {"spheres", "mesh-floor", "closed-box"})
        std::remove((directory + "/" + name + ".scene").c_str());
    rmdir(directory.c_str());
    return status;
}

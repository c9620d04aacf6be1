// The benchmark runner: generates each scene, then, in a child process of its
// own (so that its peak memory is its own), parses it, builds the World on one
// thread and on all (timed alone), renders it on one thread, then once more
// counting the wide nodes and the objects the searches test per ray, and
// renders sampled rows both ways to compare with the straightforward search.
// Prints one line per scene; exits 1 if a scene failed or its sampled pixels
// differ.
// Usage: bench_runner [--quick | --tiny] (--quick leaves out the million
// triangles; --tiny renders small scenes small, to check that it still runs).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/InChild.h"
#include "bench/SceneGenerator.h"
#include "bench/TimedProgram.h"
#include "bench/Timing.h"
#include "render/RowScheduler.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

struct SceneCase {
    std::string name;
    SceneGenerator_Kind generate;
    long size;
    int32_t reflectionDepth;
    bool measureTracer;  // also run the tracer program on it, for its peak memory
};

struct Measurement {
    int failed;
    int parseResult;
    double parseSeconds;
    double buildSeconds[2];  // on one thread, on all
    double renderSeconds;
    uint64_t rays;
    double nodeTestsPerRay;
    double objectTestsPerRay;
    int32_t sampleRows;
    double sampleAccelerated;
    double sampleStraightforward;
    int sampleIdentical;
};

// What one run of the benchmark measures.
struct Plan {
    int32_t width;
    int32_t height;
    int renders;  // the best of this many renders of each scene is timed
    std::vector<SceneCase> scenes;
};

constexpr double straightforwardBudgetSeconds = 3.0;

long mirrorBox(std::FILE* out, long, uint64_t seed)
{
    return SceneGenerator_mirrorBox(out, seed);
}

Plan fullPlan(bool quick)
{
    Plan plan{320, 240, 3,
              {
                  {"spheres", SceneGenerator_spheres, 10000, 5, false},
                  {"mesh", SceneGenerator_heightField, 1000, 2, false},
                  {"mesh", SceneGenerator_heightField, 100000, 2, false},
                  // With a floor the skip of settled chains is off: every reflection ray is traced.
                  {"mesh-floor", SceneGenerator_heightFieldOverFloor, 100000, 5, false},
                  {"mirror-box", mirrorBox, 0, 5, false},
              }};
    if (!quick)
        plan.scenes.push_back({"mesh", SceneGenerator_heightField, 1000000, 2, true});
    return plan;
}

// Every kind of scene and every step of the measurement, in well under a second.
Plan tinyPlan()
{
    return {16, 12, 1,
            {
                {"spheres", SceneGenerator_spheres, 20, 5, false},
                {"mesh", SceneGenerator_heightField, 50, 2, true},
                {"mesh-floor", SceneGenerator_heightFieldOverFloor, 50, 5, false},
                {"mirror-box", mirrorBox, 0, 5, false},
            }};
}

// Renders the rows y = 0, step, 2 step, ... pixel by pixel; returns seconds.
double renderRows(const Plan& plan, const World* world, int32_t step, int32_t depth, std::vector<Color>& colors)
{
    const auto start = std::chrono::steady_clock::now();
    for (int32_t y = 0; y < plan.height; y += step)
        for (int32_t x = 0; x < plan.width; ++x)
            colors.push_back(Tracer_pixelColor(world, x, y, depth, 0));
    return secondsSince(start);
}

Measurement measure(const Plan& plan, const std::string& path, const SceneCase& scene, long objects)
{
    const int32_t width = plan.width;
    const int32_t height = plan.height;
    Measurement m{};
    yyin = std::fopen(path.c_str(), "r");
    Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 0.75f, width, height));
    auto start = std::chrono::steady_clock::now();
    m.parseResult = yyparse();
    m.parseSeconds = secondsSince(start);

    // World_create alone, the best of a few, on one thread and on all.
    const int threadCounts[2] = {1, RowScheduler_processorCount()};
    for (int k = 0; k < 2; ++k) {
        m.buildSeconds[k] = 1e30;
        for (int run = 0; run < plan.renders; ++run) {
            WorldOptions options;
            options.threadCount = threadCounts[k];
            start = std::chrono::steady_clock::now();
            WorldHandle built(World_createWithOptions(global_objectList, global_lightList, global_camera,
                                                      global_background, options));
            m.buildSeconds[k] = std::min(m.buildSeconds[k], secondsSince(start));
        }
    }

    RayCounter rays;
    WorldOptions options;
    options.rayCount = &rays;
    WorldHandle world(World_createWithOptions(global_objectList, global_lightList, global_camera,
                                              global_background, options));
    // The best of a few renders: the machine is shared.
    m.renderSeconds = 1e30;
    for (int run = 0; run < plan.renders; ++run) {
        rays.reset();
        start = std::chrono::steady_clock::now();
        Bitmap_delete(trace(world.get(), width, height, scene.reflectionDepth, 0, RenderOptions{1}));
        m.renderSeconds = std::min(m.renderSeconds, secondsSince(start));
    }
    m.rays = rays.total();
    // The searches' tests in one more render, untimed: counting them costs
    // the searches a little.
    BVHCounts counts;
    options.searchCounts = &counts;
    // One World at a time, so that the peak stays the run's.
    world.reset();
    world.reset(World_createWithOptions(global_objectList, global_lightList, global_camera, global_background,
                                        options));
    Bitmap_delete(trace(world.get(), width, height, scene.reflectionDepth, 0, RenderOptions{1}));
    m.nodeTestsPerRay = static_cast<double>(counts.nodeTests.load()) / static_cast<double>(m.rays);
    m.objectTestsPerRay = static_cast<double>(counts.objectTests.load()) / static_cast<double>(m.rays);

    // Sample as many rows as the straightforward search can do in the budget,
    // priced at about 5 ns per object and ray.
    const double raysPerPixel = static_cast<double>(m.rays) / (width * height);
    const double rowCost = width * raysPerPixel * static_cast<double>(objects) * 5e-9;
    m.sampleRows = static_cast<int32_t>(std::clamp(straightforwardBudgetSeconds / rowCost, 1.0, static_cast<double>(height)));
    const int32_t step = height / m.sampleRows;
    m.sampleRows = (height + step - 1) / step;
    WorldHandle reference(World_createWithOptions(global_objectList, global_lightList, global_camera,
                                                  global_background, WorldOptions{false, nullptr}));
    std::vector<Color> accelerated;
    std::vector<Color> straightforward;
    m.sampleAccelerated = renderRows(plan, world.get(), step, scene.reflectionDepth, accelerated);
    m.sampleStraightforward = renderRows(plan, reference.get(), step, scene.reflectionDepth, straightforward);
    m.sampleIdentical = accelerated == straightforward;
    return m;
}

// Runs measure in a child, its progress lines silenced.
Measurement measureInChild(const Plan& plan, const std::string& path, const SceneCase& scene, long objects,
                           long& peakKilobytes)
{
    Measurement failed{};
    failed.failed = 1;
    return inQuietChild(
        [&] {
            // Large blocks always mapped, and unmapped when freed, so that the
            // builds timed before the measured one leave no heap behind them.
            mallopt(M_MMAP_THRESHOLD, 1 << 20);
            return measure(plan, path, scene, objects);
        },
        failed, peakKilobytes);
}

// The tracer program itself on the scene.
ProgramRun runTracer(const Plan& plan, const std::string& path, int32_t depth)
{
    return timedProgram(TRACER_BIN,
                        {"tracer", "-x", std::to_string(plan.width), "-y", std::to_string(plan.height), "-r",
                         std::to_string(depth), path + ".ppm"},
                        path);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string option = argc > 1 ? argv[1] : "";
    if (argc > 2 || (argc == 2 && option != "--quick" && option != "--tiny")) {
        std::fprintf(stderr, "usage: bench_runner [--quick | --tiny]\n");
        return 2;
    }
    const Plan plan = option == "--tiny" ? tinyPlan() : fullPlan(option == "--quick");

    char directoryTemplate[] = "/tmp/tracer-bench-XXXXXX";
    const std::string directory = mkdtemp(directoryTemplate);
    std::printf("%-11s %9s %4s %8s %8s %7s %8s %8s %6s %8s %8s %8s %8s %8s %9s %7s\n", "scene", "objects", "-r",
                "MB", "parse s", "MB/s", "build 1t", "build", "rend s", "rays", "Mrays/s", "nodes/ray", "objs/ray",
                "peak MB", "B/object", "speedup");
    int status = 0;
    for (const SceneCase& scene : plan.scenes) {
        const std::string path = directory + "/" + scene.name + "-" + std::to_string(scene.size) + ".scene";
        const auto [objects, megabytes] = SceneGenerator_writeFile(path, scene.generate, scene.size);

        long peakKilobytes = 0;
        const Measurement m = measureInChild(plan, path, scene, objects, peakKilobytes);
        if (m.failed || m.parseResult != 0) {
            std::printf("%-11s failed (parse result %d)\n", scene.name.c_str(), m.parseResult);
            status = 1;
            continue;
        }
        if (!m.sampleIdentical)
            status = 1;
        const double speedup = m.sampleStraightforward / m.sampleAccelerated;
        std::printf("%-11s %9ld %4d %8.1f %8.3f %7.1f %8.4f %8.4f %6.2f %8.2e %8.2f %9.2f %8.2f %8.1f %9.1f %6.1fx%s\n",
                    scene.name.c_str(), objects, scene.reflectionDepth, megabytes, m.parseSeconds,
                    megabytes / m.parseSeconds, m.buildSeconds[0], m.buildSeconds[1], m.renderSeconds,
                    static_cast<double>(m.rays), static_cast<double>(m.rays) / m.renderSeconds / 1e6,
                    m.nodeTestsPerRay, m.objectTestsPerRay, peakKilobytes / 1024.0,
                    peakKilobytes * 1024.0 / static_cast<double>(objects), speedup,
                    m.sampleIdentical ? "" : "  SAMPLED PIXELS DIFFER");
        std::printf("%-11s   (speed-up from %d of %d rows: %.3f s straightforward, %.4f s accelerated)\n", "",
                    m.sampleRows, plan.height, m.sampleStraightforward, m.sampleAccelerated);
        if (scene.measureTracer) {
            const ProgramRun run = runTracer(plan, path, scene.reflectionDepth);
            if (run.succeeded) {
                std::printf("%-11s   (tracer program: %.2f s in all, peak %.1f MB, %.1f bytes per object)\n", "",
                            run.seconds, run.peakKilobytes / 1024.0,
                            run.peakKilobytes * 1024.0 / static_cast<double>(objects));
            } else {
                std::printf("%-11s   (tracer program failed)\n", "");
                status = 1;
            }
        }
        std::fflush(stdout);
        std::remove((path + ".ppm").c_str());
        std::remove(path.c_str());
    }
    rmdir(directory.c_str());
    return status;
}

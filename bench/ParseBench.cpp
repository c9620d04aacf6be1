// Times scene text to finished World on one thread and on all, on the
// generated height field: the parse (scanner and parser, objects built), then
// World_create on as many threads, as tracer does it. Each measurement runs
// in a fresh child process, so that every page the scene takes is new to it
// as in a run; prints the best of a few children each.
// Usage: bench_parse [triangles] (default 1,000,000).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/InChild.h"
#include "bench/SceneGenerator.h"
#include "geometry/Arena.h"
#include "geometry/Error.h"
#include "render/World.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

constexpr int repeats = 3;

struct Timing {
    double parseSeconds;
    double worldSeconds;
    int failed;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parses the file at path and builds its World, both on threadCount threads.
Timing parseAndBuild(const std::string& path, int threadCount)
{
    yyin = std::fopen(path.c_str(), "r");
    Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 0.75f, 640, 480));
    ParseOptions parse = ParseOptions_default();
    parse.threadCount = threadCount;
    auto start = std::chrono::steady_clock::now();
    if (yyparseWithOptions(parse) != 0)
        return {0, 0, 1};
    Timing timing{secondsSince(start), 0, 0};
    WorldOptions options;
    options.threadCount = threadCount;
    options.releasedLists = &global_listArena;
    start = std::chrono::steady_clock::now();
    try {
        const WorldHandle world(
            World_createWithOptions(global_objectList, global_lightList, global_camera, global_background, options));
        timing.worldSeconds = secondsSince(start);
    } catch (const FatalError&) {
        timing.failed = 1;
    }
    return timing;
}


// The best of a few children, each figure on its own.
Timing best(const std::string& path, int threadCount)
{
    Timing result{1e300, 1e300, 0};
    for (int i = 0; i < repeats; ++i) {
        long peakKilobytes = 0;
        const Timing timing =
            inChild([&] { return parseAndBuild(path, threadCount); }, Timing{0, 0, 1}, peakKilobytes);
        if (timing.failed != 0) {
            std::fprintf(stderr, "bench_parse: the scene did not parse or build\n");
            std::exit(1);
        }
        result.parseSeconds = std::min(result.parseSeconds, timing.parseSeconds);
        result.worldSeconds = std::min(result.worldSeconds, timing.worldSeconds);
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    const long triangles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    char path[] = "/tmp/tracer-bench-parse-XXXXXX";
    std::FILE* out = fdopen(mkstemp(path), "w");
    SceneGenerator_heightField(out, triangles, 20261222);
    const double megabytes = static_cast<double>(std::ftell(out)) / 1e6;
    std::fclose(out);

    const int all = ParseOptions_default().threadCount;
    std::printf("scene text to World: height field of %ld triangles, %.1f MB, best of %d fresh processes\n",
                triangles, megabytes, repeats);
    std::printf("%8s %10s %9s %10s %10s %9s\n", "threads", "parse s", "MB/s", "World s", "both s", "speed-up");
    const Timing one = best(path, 1);
    const double oneBoth = one.parseSeconds + one.worldSeconds;
    std::printf("%8d %10.3f %9.0f %10.3f %10.3f %9.2f\n", 1, one.parseSeconds, megabytes / one.parseSeconds,
                one.worldSeconds, oneBoth, 1.0);
    if (all > 1) {
        const Timing many = best(path, all);
        const double manyBoth = many.parseSeconds + many.worldSeconds;
        std::printf("%8d %10.3f %9.0f %10.3f %10.3f %9.2f\n", all, many.parseSeconds, megabytes / many.parseSeconds,
                    many.worldSeconds, manyBoth, oneBoth / manyBoth);
    }
    std::remove(path);
    return 0;
}

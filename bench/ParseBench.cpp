// Times scene text to finished World on one thread and on all, on the
// generated height field: the parse (scanner and parser, objects built) into
// a compact scene, then World_createFromScene on as many threads, as tracer
// does it; and the memory resident once the scene is read, once the World is
// built and at the peak, per triangle above an empty scene's. Each
// measurement runs in a fresh child process, so that every page the scene
// takes is new to it as in a run; prints the best of a few children each.
// Usage: bench_parse [triangles] (default 1,000,000).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/InChild.h"
#include "bench/SceneGenerator.h"
#include "bench/Timing.h"
#include "geometry/Arena.h"
#include "geometry/CompactScene.h"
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
    long parsedKilobytes;  // resident once the scene is read
    long builtKilobytes;   // once the World is built
    long peakKilobytes;    // the child's peak, set by the parent
    int failed;
};

// The process's resident memory now (VmRSS), in kilobytes.
long residentKilobytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kilobytes = 0;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kilobytes = std::strtol(line + 6, nullptr, 10);
    if (status != nullptr)
        std::fclose(status);
    return kilobytes;
}

// Parses the file at path and builds its World, both on threadCount threads.
Timing parseAndBuild(const std::string& path, int threadCount)
{
    yyin = std::fopen(path.c_str(), "r");
    Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 0.75f, 640, 480));
    ParseOptions parse = ParseOptions_default();
    parse.threadCount = threadCount;
    CompactScene scene;
    parse.compact = &scene;
    auto start = std::chrono::steady_clock::now();
    if (yyparseWithOptions(parse) != 0)
        return {0, 0, 0, 0, 0, 1};
    Timing timing{secondsSince(start), 0, residentKilobytes(), 0, 0, 0};
    WorldOptions options;
    options.threadCount = threadCount;
    options.releasedLists = &global_listArena;
    start = std::chrono::steady_clock::now();
    try {
        const WorldHandle world(
            World_createFromScene(scene, global_lightList, global_camera, global_background, options));
        timing.worldSeconds = secondsSince(start);
        timing.builtKilobytes = residentKilobytes();
    } catch (const FatalError&) {
        timing.failed = 1;
    }
    return timing;
}


// The best of a few children, each figure on its own.
Timing best(const std::string& path, int threadCount)
{
    Timing result{1e300, 1e300, 0, 0, 0, 0};
    for (int i = 0; i < repeats; ++i) {
        long peakKilobytes = 0;
        const Timing timing =
            inChild([&] { return parseAndBuild(path, threadCount); }, Timing{0, 0, 0, 0, 0, 1}, peakKilobytes);
        if (timing.failed != 0) {
            std::fprintf(stderr, "bench_parse: the scene did not parse or build\n");
            std::exit(1);
        }
        result.parseSeconds = std::min(result.parseSeconds, timing.parseSeconds);
        result.worldSeconds = std::min(result.worldSeconds, timing.worldSeconds);
        result.parsedKilobytes = std::max(result.parsedKilobytes, timing.parsedKilobytes);
        result.builtKilobytes = std::max(result.builtKilobytes, timing.builtKilobytes);
        result.peakKilobytes = std::max(result.peakKilobytes, peakKilobytes);
    }
    return result;
}

}  // namespace

// A scene file of the height field of about triangles (none: an empty
// scene, its camera and lights alone) in a temporary file; its size in MB,
// and in triangles the count written.
double writeScene(char* path, long& triangles)
{
    close(mkstemp(path));
    const SceneFile scene = SceneGenerator_writeFile(path, SceneGenerator_heightField, triangles);
    triangles = scene.objects;
    return scene.megabytes;
}

// Kilobytes above the empty scene's per triangle, in bytes.
double perTriangle(long kilobytes, long emptyKilobytes, long triangles)
{
    return static_cast<double>(kilobytes - emptyKilobytes) * 1024.0 / static_cast<double>(triangles);
}

void printMemory(const char* label, const Timing& timing, const Timing& empty, long triangles)
{
    std::printf("%12s %10.1f %10.1f %10.1f\n", label, perTriangle(timing.parsedKilobytes, empty.parsedKilobytes, triangles),
                perTriangle(timing.builtKilobytes, empty.builtKilobytes, triangles),
                perTriangle(timing.peakKilobytes, empty.peakKilobytes, triangles));
}

int main(int argc, char** argv)
{
    long triangles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    char path[] = "/tmp/tracer-bench-parse-XXXXXX";
    const double megabytes = writeScene(path, triangles);
    char emptyPath[] = "/tmp/tracer-bench-parse-XXXXXX";
    long none = 0;
    writeScene(emptyPath, none);

    const int all = ParseOptions_default().threadCount;
    std::printf("scene text to World: height field of %ld triangles, %.1f MB, best of %d fresh processes\n",
                triangles, megabytes, repeats);
    std::printf("%8s %10s %9s %10s %10s %9s\n", "threads", "parse s", "MB/s", "World s", "both s", "speed-up");
    const Timing one = best(path, 1);
    const double oneBoth = one.parseSeconds + one.worldSeconds;
    std::printf("%8d %10.3f %9.0f %10.3f %10.3f %9.2f\n", 1, one.parseSeconds, megabytes / one.parseSeconds,
                one.worldSeconds, oneBoth, 1.0);
    const Timing many = all > 1 ? best(path, all) : one;
    if (all > 1) {
        const double manyBoth = many.parseSeconds + many.worldSeconds;
        std::printf("%8d %10.3f %9.0f %10.3f %10.3f %9.2f\n", all, many.parseSeconds, megabytes / many.parseSeconds,
                    many.worldSeconds, manyBoth, oneBoth / manyBoth);
    }
    std::printf("bytes a triangle above an empty scene's run: resident once read, once built, at the peak\n");
    printMemory("one thread", one, best(emptyPath, 1), triangles);
    if (all > 1)
        printMemory("all", many, best(emptyPath, all), triangles);
    std::remove(path);
    std::remove(emptyPath);
    return 0;
}

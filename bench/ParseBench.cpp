// Times the scene text to scene globals step (scanner and parser, objects
// built) on one thread and on all, on the generated height field; prints
// seconds and MB/s, the best of a few parses each.
// Usage: bench_parse [triangles] (default 1,000,000).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/SceneGenerator.h"
#include "geometry/Error.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

constexpr int repeats = 3;

// Seconds of the best parse of the file at path with options.
double bestParse(const std::string& path, ParseOptions options)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        Scene_reset();
        yyin = std::fopen(path.c_str(), "r");
        Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 0.75f, 640, 480));
        const auto start = std::chrono::steady_clock::now();
        const int result = yyparseWithOptions(options);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::fclose(yyin);
        if (result != 0) {
            std::fprintf(stderr, "bench_parse: the scene did not parse\n");
            std::exit(1);
        }
        best = std::min(best, elapsed.count());
    }
    Scene_reset();
    return best;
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

    const ParseOptions all = ParseOptions_default();
    std::printf("parse: height field of %ld triangles, %.1f MB, best of %d\n", triangles, megabytes, repeats);
    std::printf("%8s %10s %9s %9s\n", "threads", "seconds", "MB/s", "speed-up");
    const double one = bestParse(path, {1, all.chunkSize});
    std::printf("%8d %10.3f %9.0f %9.2f\n", 1, one, megabytes / one, 1.0);
    if (all.threadCount > 1) {
        const double many = bestParse(path, all);
        std::printf("%8d %10.3f %9.0f %9.2f\n", all.threadCount, many, megabytes / many, one / many);
    }
    std::remove(path);
    return 0;
}

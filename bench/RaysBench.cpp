// The render phase of one scene file, as tracer renders it (or, with -a N,
// as glimmerbox renders it with N x N rays a pixel), timed in-process: the
// scene is parsed and its World built first (not timed), then rendered
// several times on the threads asked for, then once more counting the rays it
// casts. Prints the rays, the median and best render times and the rays per
// second of the median, for comparing with another renderer casting the same
// rays (at -a N, the picture N times as wide and high).
// Usage: bench_rays [-t threads] [-n renders] [-a N] [-x W] [-y H] [-r depth]
//                   [-q] [-z zoom] [-w width] [-h height] scene
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/TimedTrace.h"
#include "bench/Timing.h"
#include "geometry/Error.h"
#include "render/RowScheduler.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Picture.h"
#include "tracer/Tracer.h"

namespace {

struct Settings {
    int threads = RowScheduler_processorCount();
    int renders = 5;
    int32_t samples = 1;
    int32_t width = 240;
    int32_t height = 240;
    int32_t depth = 5;
    int quick = 0;
    float zoom = 1.0f;
    float viewWidth = 1.0f;
    float viewHeight = 1.0f;
    const char* scene = nullptr;
};

bool readSettings(int argc, char** argv, Settings& settings)
{
    int option;
    while ((option = getopt(argc, argv, "t:n:a:x:y:r:qz:w:h:")) != -1) {
        switch (option) {
        case 't': settings.threads = std::atoi(optarg); break;
        case 'n': settings.renders = std::max(1, std::atoi(optarg)); break;
        case 'a': settings.samples = std::max(1, std::atoi(optarg)); break;
        case 'x': settings.width = std::atoi(optarg); break;
        case 'y': settings.height = std::atoi(optarg); break;
        case 'r': settings.depth = std::atoi(optarg); break;
        case 'q': settings.quick = 1; break;
        case 'z': settings.zoom = std::strtof(optarg, nullptr); break;
        case 'w': settings.viewWidth = std::strtof(optarg, nullptr); break;
        case 'h': settings.viewHeight = std::strtof(optarg, nullptr); break;
        default: return false;
        }
    }
    if (optind != argc - 1)
        return false;
    settings.scene = argv[optind];
    return true;
}

// One render's seconds: trace's, or at several rays a pixel the render loop's
// as glimmerbox calls it, without progress.
double timeRender(const World* world, const Settings& settings)
{
    double seconds;
    if (settings.samples == 1) {
        Bitmap_delete(timedTrace(world, settings.width, settings.height, settings.depth, settings.quick,
                                 RenderOptions{settings.threads}, &seconds));
        return seconds;
    }
    const auto start = std::chrono::steady_clock::now();
    Bitmap_delete(Picture_render(world, Picture{settings.samples, 0, 0, settings.width, settings.height},
                                 settings.depth, settings.quick, RenderOptions{settings.threads}, [](int32_t) {}));
    return secondsSince(start);
}

World* buildWorld(RayCounter* rayCount)
{
    WorldOptions options;
    options.rayCount = rayCount;
    return World_createWithOptions(global_objectList, global_lightList, global_camera, global_background, options);
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!readSettings(argc, argv, settings)) {
        std::fprintf(stderr, "usage: bench_rays [-t threads] [-n renders] [-a N] [-x W] [-y H] [-r depth] [-q] "
                             "[-z zoom] [-w width] [-h height] scene\n");
        return 2;
    }
    try {
        yyin = std::fopen(settings.scene, "r");
        if (yyin == nullptr) {
            std::fprintf(stderr, "bench_rays: cannot open %s\n", settings.scene);
            return 1;
        }
        // The camera of the large picture, as glimmerbox makes it.
        Tracer_prepareScene(Parameters_create(settings.zoom, settings.viewWidth, settings.viewHeight,
                                              settings.width * settings.samples, settings.height * settings.samples));
        yyparse();
        std::fclose(yyin);

        std::vector<double> seconds;
        {
            const WorldHandle world(buildWorld(nullptr));
            for (int i = 0; i < settings.renders; i++)
                seconds.push_back(timeRender(world.get(), settings));
        }
        RayCounter rays;
        {
            const WorldHandle counted(buildWorld(&rays));
            timeRender(counted.get(), settings);
        }
        const double middle = median(seconds);
        std::printf("RESULT threads=%d rays=%llu render_median=%.4f render_best=%.4f mrays=%.2f\n", settings.threads,
                    static_cast<unsigned long long>(rays.total()), middle,
                    *std::min_element(seconds.begin(), seconds.end()),
                    static_cast<double>(rays.total()) / middle * 1e-6);
    } catch (const FatalError& e) {
        std::fprintf(stderr, "bench_rays: %s\n", e.what());
        return 1;
    }
    return 0;
}

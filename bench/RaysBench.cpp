// The render phase of one scene file, as tracer renders it, timed in-process:
// the scene is parsed and its World built first (not timed), then rendered
// several times on the threads asked for, then once more counting the rays it
// casts. Prints the rays, the median and best render times and the rays per
// second of the median, for comparing with another renderer casting the same
// rays.
// Usage: bench_rays [-t threads] [-n renders] [-x W] [-y H] [-r depth] [-q]
//                   [-z zoom] [-w width] [-h height] scene
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/TimedTrace.h"
#include "geometry/Error.h"
#include "render/RowScheduler.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

struct Settings {
    int threads = RowScheduler_processorCount();
    int renders = 5;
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
    while ((option = getopt(argc, argv, "t:n:x:y:r:qz:w:h:")) != -1) {
        switch (option) {
        case 't': settings.threads = std::atoi(optarg); break;
        case 'n': settings.renders = std::max(1, std::atoi(optarg)); break;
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

// One render's seconds.
double timeRender(const World* world, const Settings& settings)
{
    double seconds;
    Bitmap_delete(timedTrace(world, settings.width, settings.height, settings.depth, settings.quick,
                             RenderOptions{settings.threads}, &seconds));
    return seconds;
}

World* buildWorld(std::atomic<uint64_t>* rayCount)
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
        std::fprintf(stderr, "usage: bench_rays [-t threads] [-n renders] [-x W] [-y H] [-r depth] [-q] "
                             "[-z zoom] [-w width] [-h height] scene\n");
        return 2;
    }
    try {
        yyin = std::fopen(settings.scene, "r");
        if (yyin == nullptr) {
            std::fprintf(stderr, "bench_rays: cannot open %s\n", settings.scene);
            return 1;
        }
        Tracer_prepareScene(Parameters_create(settings.zoom, settings.viewWidth, settings.viewHeight, settings.width,
                                              settings.height));
        yyparse();
        std::fclose(yyin);

        std::vector<double> seconds;
        {
            const WorldHandle world(buildWorld(nullptr));
            for (int i = 0; i < settings.renders; i++)
                seconds.push_back(timeRender(world.get(), settings));
        }
        std::atomic<uint64_t> rays{0};
        {
            const WorldHandle counted(buildWorld(&rays));
            timeRender(counted.get(), settings);
        }
        std::sort(seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        std::printf("RESULT threads=%d rays=%llu render_median=%.4f render_best=%.4f mrays=%.2f\n", settings.threads,
                    static_cast<unsigned long long>(rays.load()), median, seconds.front(),
                    static_cast<double>(rays.load()) / median * 1e-6);
    } catch (const FatalError& e) {
        std::fprintf(stderr, "bench_rays: %s\n", e.what());
        return 1;
    }
    return 0;
}

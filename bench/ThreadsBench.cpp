// Times trace on one thread and on several, on a seeded scene of spheres and
// mirrors over a floor, and prints the speed-up; checks that every run gives
// the same image. Usage: tracer_bench [thread counts...] (default: 1 and the
// processors of the affinity mask).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/LightList.h"
#include "geometry/Object.h"
#include "geometry/ObjectList.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "render/RowScheduler.h"
#include "render/World.h"
#include "tracer/Tracer.h"

namespace {

constexpr int32_t width = 480;
constexpr int32_t height = 360;
constexpr int32_t reflectionDepth = 3;
constexpr int repeats = 3;

// 200 spheres, a quarter of them mirrors, over a floor, with two lights.
World* benchScene()
{
    std::mt19937 random(2026);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto color = [&] {
        return Color{static_cast<unsigned char>(random() % 256),
                     static_cast<unsigned char>(random() % 256),
                     static_cast<unsigned char>(random() % 256)};
    };
    ObjectList objects = ObjectList_createEmpty();
    objects = ObjectList_insert(Object_createPlane(Plane_create(
                                    {0, 1, 0}, {0, -1, 0}, Pigment_createColor({90, 90, 90}), 0.2f, 0.8f)),
                                objects);
    for (int i = 0; i < 200; i++) {
        const Vector center{uniform(-10, 10), uniform(-0.5f, 5), uniform(-10, 10)};
        const float reflection = i % 4 == 0 ? 0.9f : 0.0f;
        objects = ObjectList_insert(
            Object_createSphere(Sphere_create(center, uniform(0.3f, 1.2f), {0, 1, 0}, {1, 0, 0},
                                              Pigment_createColor(color()), reflection, 0.8f)),
            objects);
    }
    LightList lights = LightList_insert({-8, 12, -6}, LightList_createEmpty());
    lights = LightList_insert({9, 15, -3}, lights);
    const Camera camera =
        Camera_create({0, 4, -18}, {0, 1, 0}, {0, 1, 0}, 1.5f, 4, 3, width, height);
    return World_create(objects, lights, camera, {20, 30, 60});
}

struct Run {
    double seconds;
    std::vector<unsigned char> pixels;
};

// The best of a few runs; the progress lines go to /dev/null meanwhile.
Run timeTrace(const World* world, int threads)
{
    Run best{1e300, {}};
    for (int i = 0; i < repeats; i++) {
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        close(null);
        const auto start = std::chrono::steady_clock::now();
        const Bitmap bitmap = trace(world, width, height, reflectionDepth, 0, RenderOptions{threads});
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);

        if (elapsed.count() < best.seconds)
            best.seconds = elapsed.count();
        best.pixels.assign(bitmap.data, bitmap.data + static_cast<size_t>(width) * height * 3);
        Bitmap_delete(bitmap);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> threadCounts;
    for (int i = 1; i < argc; i++)
        threadCounts.push_back(std::atoi(argv[i]));
    if (threadCounts.empty())
        threadCounts = {1, RowScheduler_processorCount()};

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("threads bench: %d x %d, -r %d, 201 objects, 2 lights, best of %d; "
                "%d processors in the affinity mask; load average %.2f %.2f %.2f\n",
                width, height, reflectionDepth, repeats, RowScheduler_processorCount(), load[0],
                load[1], load[2]);

    const WorldHandle world(benchScene());
    const Run reference = timeTrace(world.get(), 1);
    std::printf("%8s %10s %9s %11s\n", "threads", "seconds", "speed-up", "per thread");
    int status = 0;
    for (int threads : threadCounts) {
        const Run run = threads == 1 ? reference : timeTrace(world.get(), threads);
        const double speedUp = reference.seconds / run.seconds;
        std::printf("%8d %10.3f %9.2f %11.2f%s\n", threads, run.seconds, speedUp, speedUp / threads,
                    run.pixels == reference.pixels ? "" : "  IMAGE DIFFERS FROM ONE THREAD");
        if (run.pixels != reference.pixels)
            status = 1;
    }
    return status;
}

// tracer as a process on one, two and all of the processors it may use (the
// affinity mask it starts with, as taskset sets it): the same image, standard
// error and exit status every time, fatal errors included.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/TracerRun.h"

namespace {

// Runs tracer with the scene on standard input, started with the affinity
// mask cpus: the child inherits the mask of the thread that starts it.
TracerRun runOnCpus(const std::vector<int>& cpus, const std::string& scene,
              std::vector<std::string> options)
{
    cpu_set_t original;
    EXPECT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : cpus)
        CPU_SET(cpu, &mask);
    EXPECT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);

    const TracerRun run = runTracer(scene, std::move(options));
    EXPECT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    return run;
}

std::vector<int> allowedCpus()
{
    cpu_set_t set;
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

// Runs on one processor first; two and all of them must give the same.
TracerRun expectSameOnEveryMask(const std::string& scene, const std::vector<std::string>& options)
{
    const std::vector<int> cpus = allowedCpus();
    const TracerRun one = runOnCpus({cpus[0]}, scene, options);
    for (const std::vector<int>& mask :
         {std::vector<int>(cpus.begin(), cpus.begin() + std::min<size_t>(2, cpus.size())), cpus}) {
        SCOPED_TRACE(std::to_string(mask.size()) + " processors");
        const TracerRun run = runOnCpus(mask, scene, options);
        EXPECT_EQ(run.result.status, one.result.status);
        EXPECT_EQ(run.result.err, one.result.err);
        EXPECT_EQ(run.result.out, one.result.out);
        EXPECT_TRUE(run.image == one.image) << "the images differ";
    }
    return one;
}

std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string vector(float x, float y, float z)
{
    std::string text = "<";
    text += number(x);
    text += ", ";
    text += number(y);
    text += ", ";
    text += number(z);
    return text + ">";
}

// Spheres, some of them mirrors and some in front of a wall of triangles,
// over a floor, lit by two lights.
std::string randomScene(unsigned seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto color = [&] {
        return "color rgb " + vector(uniform(0, 1), uniform(0, 1), uniform(0, 1));
    };
    std::string scene = "camera { location " + vector(uniform(-2, 2), 3, -12) +
                        " sky <0, 1, 0> look_at <0, 1, 0> }\n"
                        "background { " + color() + " }\n"
                        "plane { <0, 1, 0>, 0 pigment { " + color() + " } finish { reflection 0.3 } }\n"
                        "light_source { <-8, 12, -6> }\nlight_source { <9, 15, -3> }\n";
    for (int i = 0; i < 25; i++) {
        scene += "sphere { " + vector(uniform(-6, 6), uniform(0, 4), uniform(-4, 6)) + ", " +
                 number(uniform(0.3f, 1.2f)) + " pigment { " + color() + " } finish { diffuse " +
                 number(uniform(0.3f, 1)) + " reflection " +
                 number(i % 3 == 0 ? uniform(0.5f, 1) : 0.0f) + " } }\n";
    }
    for (int i = 0; i < 8; i++) {
        const float x = uniform(-6, 6);
        scene += "triangle { " + vector(x, 0, 7) + ", " + vector(x + 2, 0, 7) + ", " +
                 vector(x + 1, uniform(1, 4), 7) + " pigment { " + color() + " } }\n";
    }
    return scene;
}

std::string progressLines(int rows, int height)
{
    std::string lines;
    for (int y = 0; y < rows; y++)
        lines += std::to_string(static_cast<int>(static_cast<double>(y) / height * 100.0)) + "%\r";
    return lines;
}

}  // namespace

TEST(ThreadsProcess, SeededScenesGiveTheSameImageOnAnyNumberOfProcessors)
{
    const std::vector<std::string> options[] = {
        {"-x", "64", "-y", "48", "-r", "3"}, {"-x", "50", "-y", "70", "-r", "0"}, {"-q", "-x", "40"}};
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TracerRun one = expectSameOnEveryMask(randomScene(seed), options[seed - 1]);
        EXPECT_EQ(one.result.status, 0);
        EXPECT_TRUE(one.result.err.ends_with("%\r100% - done!\n")) << one.result.err;
        EXPECT_FALSE(one.image.empty());
    }
}

TEST(ThreadsProcess, FatalErrorsInTheFirstAndAMiddleRowComeOutAsOnOneProcessor)
{
    // Zoom 0 puts the eye in the view plane: the ray of column 0, row 32 runs
    // exactly along -x to the wall x = -10, and the light sits exactly at its
    // offset hit point; pixel (32, 32) has no ray at all and every ray of
    // column 32 below it ends on the floor y = -10 under another such light.
    const float offset = 0.001f;
    const std::string flatScene =
        "camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n"
        "plane_point { <-10, 0, 0>, <1, 0, 0> finish { reflection 0.5 } }\n"
        "plane_point { <0, -10, 0>, <0, 1, 0> finish { reflection 0.5 } }\n"
        "light_source { <3, 4, 1> }\n"
        "light_source { " + vector(-10.0f + offset, 0, 0) + " }\n"
        "light_source { " + vector(0, -10.0f + offset, 0) + " }\n";
    const TracerRun middle =
        expectSameOnEveryMask(flatScene, {"-z", "0", "-w", "2", "-h", "2", "-x", "64", "-y", "64", "-r", "2"});
    EXPECT_EQ(middle.result.status, 1);
    EXPECT_TRUE(middle.result.err.ends_with("- reflectionDepth = 2\n" + progressLines(32, 64) + "0 Aborting...\n"))
        << middle.result.err;

    // -z 0 -w 0 -h 0: the very first ray has no direction.
    const TracerRun first = expectSameOnEveryMask(randomScene(4), {"-z", "0", "-w", "0", "-h", "0"});
    EXPECT_EQ(first.result.status, 1);
    EXPECT_TRUE(first.result.err.ends_with("- height = 0\n0 Aborting...\n")) << first.result.err;
    EXPECT_EQ(first.image, "");
}

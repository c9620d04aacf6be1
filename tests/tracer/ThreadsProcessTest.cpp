// tracer as a process on one, two and all of the processors it may use (the
// affinity mask it starts with, as taskset sets it): the same image, standard
// error and exit status every time, fatal errors included.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Progress.h"
#include "support/Scenes.h"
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

}  // namespace

TEST(ThreadsProcess, SeededScenesGiveTheSameImageOnAnyNumberOfProcessors)
{
    const std::vector<std::string> options[] = {
        {"-x", "64", "-y", "48", "-r", "3"}, {"-x", "50", "-y", "70", "-r", "0"}, {"-q", "-x", "40"}};
    for (unsigned seed = 1; seed <= 3; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TracerRun one = expectSameOnEveryMask(seededScene(seed), options[seed - 1]);
        EXPECT_EQ(one.result.status, 0);
        EXPECT_TRUE(one.result.err.ends_with("%\r100% - done!\n")) << one.result.err;
        EXPECT_FALSE(one.image.empty());
    }
}

TEST(ThreadsProcess, FatalErrorsInTheFirstAndAMiddleRowComeOutAsOnOneProcessor)
{
    // The light at the offset hit point of column 0, row 32 ends the run there.
    const TracerRun middle = expectSameOnEveryMask(
        lightsAtOffsetHitsScene(), {"-z", "0", "-w", "2", "-h", "2", "-x", "64", "-y", "64", "-r", "2"});
    EXPECT_EQ(middle.result.status, 1);
    EXPECT_TRUE(
        middle.result.err.ends_with("- reflectionDepth = 2\n" + renderProgress(32, 64) + "0 Aborting...\n"))
        << middle.result.err;

    // -z 0 -w 0 -h 0: the very first ray has no direction.
    const TracerRun first = expectSameOnEveryMask(seededScene(4), {"-z", "0", "-w", "0", "-h", "0"});
    EXPECT_EQ(first.result.status, 1);
    EXPECT_TRUE(first.result.err.ends_with("- height = 0\n0 Aborting...\n")) << first.result.err;
    EXPECT_EQ(first.image, "");
}

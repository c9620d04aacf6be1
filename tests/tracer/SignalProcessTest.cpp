// tracer as a process ended by a signal: whether it comes while the scene is
// read or while the image is rendered, the temporary output file goes, an old
// image stays as it was, and the status shows the signal; a signal ignored
// when the run starts stays ignored.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/TracerRun.h"

namespace {

using std::chrono::seconds;

const int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// Far longer than any of these runs takes on a loaded machine or under the
// sanitizers; a run still going then is killed and fails the test.
const seconds patience(300);

const std::string oldImage = "P6\n1 1\n255\nthe previous image";
const std::string camera = "camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n";

// Every ray meets 500 planes, and every hit looks for 500 lights past them:
// a row of one pixel takes milliseconds, all four million rows take hours of
// processor time, so the render is always still running when the signal comes.
std::string endlessScene()
{
    std::string scene = camera;
    for (int i = 0; i < 500; i++)
        scene += "plane { <0, 0, 1>, " + std::to_string(10 + i) + " }\n";
    for (int i = 0; i < 500; i++)
        scene += "light_source { <" + std::to_string(i - 250) + ", 3, 1> }\n";
    return scene;
}
const std::vector<std::string> endlessSize = {"-x", "1", "-y", "4000000"};

bool holdsTemporary(const std::string& directory)
{
    for (const std::string& name : directoryEntries(directory))
        if (name.starts_with(".tracer-"))
            return true;
    return false;
}

// Checks condition until it holds or the patience runs out.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A fresh directory holding out.ppm with the old image; the run's working directory.
class RunDirectory {
public:
    RunDirectory() { writeFile(directory_.file("out.ppm"), oldImage); }

    // SIGQUIT and SIGXFSZ would dump core into the directory.
    ProcessOptions options() const
    {
        ProcessOptions options;
        options.workingDirectory = directory_.path();
        options.softLimits = {{RLIMIT_CORE, 0}};
        return options;
    }

    const std::string& path() const { return directory_.path(); }

    void expectAsBefore() const
    {
        EXPECT_EQ(directoryEntries(directory_.path()), std::vector<std::string>{"out.ppm"});
        EXPECT_EQ(readFile(directory_.file("out.ppm")), oldImage);
    }

private:
    TempDir directory_;
};

std::string signalName(int signal)
{
    return sigabbrev_np(signal);
}

}  // namespace

TEST(SignalProcess, ASignalWhileTheSceneIsReadLeavesTheDirectoryAsItWas)
{
    for (const int signal : endingSignals) {
        SCOPED_TRACE(signalName(signal));
        const RunDirectory directory;
        RunningProcess tracer(TRACER_BIN, {"out.ppm"}, directory.options());
        // The output is opened before the scene is read; standard input stays
        // open and empty, so the scanner waits.
        ASSERT_TRUE(eventually([&] { return holdsTemporary(directory.path()) || tracer.hasEnded(); }));
        tracer.sendSignal(signal);
        const ProcessResult result = tracer.wait(patience);
        EXPECT_EQ(result.status, 128 + signal);
        EXPECT_EQ(result.err, tracerBanner);
        directory.expectAsBefore();
    }
}

TEST(SignalProcess, ASignalWhileRenderingLeavesTheDirectoryAsItWas)
{
    const std::string scene = endlessScene();
    std::vector<std::string> args = endlessSize;
    args.push_back("out.ppm");
    for (const int signal : endingSignals) {
        SCOPED_TRACE(signalName(signal));
        const RunDirectory directory;
        RunningProcess tracer(TRACER_BIN, args, directory.options());
        ASSERT_TRUE(tracer.writeInput(scene));
        tracer.closeInput();
        // The first progress line: row 0 is done and the others are being rendered.
        ASSERT_TRUE(tracer.waitForError("%\r", patience));
        tracer.sendSignal(signal);
        const ProcessResult result = tracer.wait(patience);
        EXPECT_EQ(result.status, 128 + signal);
        directory.expectAsBefore();
    }
}

TEST(SignalProcess, ClosingStandardErrorWhileRenderingEndsTheRunBySIGPIPE)
{
    // As in `tracer out.ppm < scene 2>&1 | head -1`.
    const RunDirectory directory;
    std::vector<std::string> args = endlessSize;
    args.push_back("out.ppm");
    RunningProcess tracer(TRACER_BIN, args, directory.options());
    ASSERT_TRUE(tracer.writeInput(endlessScene()));
    tracer.closeInput();
    ASSERT_TRUE(tracer.waitForError("%\r", patience));
    tracer.closeError();
    EXPECT_EQ(tracer.wait(patience).status, 128 + SIGPIPE);
    directory.expectAsBefore();
}

TEST(SignalProcess, AFileSizeLimitEndsTheRunBySIGXFSZ)
{
    for (const std::string name : {"out.ppm", "out.png"}) {
        SCOPED_TRACE(name);
        const RunDirectory directory;
        ProcessOptions options = directory.options();
        options.softLimits.emplace_back(RLIMIT_FSIZE, 0);
        RunningProcess tracer(TRACER_BIN, {"-x", "40", "-y", "30", name}, options);
        ASSERT_TRUE(tracer.writeInput(camera));
        const ProcessResult result = tracer.wait(patience);
        EXPECT_EQ(result.status, 128 + SIGXFSZ);
        EXPECT_TRUE(result.err.ends_with("100% - done!\n")) << result.err;
        directory.expectAsBefore();
    }
}

TEST(SignalProcess, ARunStartedWithSIGHUPIgnoredSurvivesIt)
{
    const RunDirectory directory;
    ProcessOptions options = directory.options();
    options.ignoredSignals = {SIGHUP};
    RunningProcess tracer(TRACER_BIN, {"-x", "2", "-y", "1", "out.ppm"}, options);
    ASSERT_TRUE(eventually([&] { return holdsTemporary(directory.path()) || tracer.hasEnded(); }));
    // An ignored signal is discarded as it is sent.
    tracer.sendSignal(SIGHUP);
    EXPECT_FALSE(tracer.hasEnded());
    ASSERT_TRUE(tracer.writeInput(camera));
    const ProcessResult result = tracer.wait(patience);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, tracerBanner + "- xpix = 2\n- ypix = 1\n0%\r100% - done!\n");
    EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"out.ppm"});
    EXPECT_TRUE(readFile(directory.path() + "/out.ppm").starts_with("P6\n"));
}

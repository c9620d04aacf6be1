// tracer as a process, what the output path may replace: never the scene on
// standard input and never a file that is not empty and not an image, also
// through a link; refused before the scene is read, with nothing written.
// Images, empty files and streams are written as before.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TracerRun.h"

namespace {

const std::string scene =
    "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
    "light_source { <0, 5, -5> }\n"
    "sphere { <0, 0, 0>, 1 pigment { color rgb <1, 0.5, 0> } }\n";
const std::vector<std::string> size = {"-x", "8", "-y", "6"};

// The run's standard error up to a fatal message raised before the scene.
std::string refusedErr(const std::string& message)
{
    return tracerBanner + "- xpix = 8\n- ypix = 6\n" + message + " Aborting...\n";
}

std::string notAnImage(const std::string& path)
{
    return "Won't replace " + path + ": it is not a PPM or PNG image (the scene is read from standard input: "
           "tracer out.ppm < " + path + ")";
}

// tracer with size, then args, in directory, standard input from the file stdinName there.
ProcessResult runIn(const TempDir& directory, std::vector<std::string> args, const std::string& stdinName)
{
    ProcessOptions options;
    options.workingDirectory = directory.path();
    options.stdinPath = directory.file(stdinName);
    args.insert(args.begin(), size.begin(), size.end());
    return runProcess(TRACER_BIN, args, options);
}

}  // namespace

// The arguments in the order most tools take them: the scene named first.
TEST(ReplaceProcess, ASceneGivenAsTheOutputIsRefusedAndKept)
{
    TempDir directory;
    writeFile(directory.file("my.scene"), scene);
    writeFile(directory.file("copy.scene"), scene);
    const ProcessResult swapped = runIn(directory, {"copy.scene", "out.png"}, "my.scene");
    EXPECT_EQ(swapped.err, refusedErr(notAnImage("copy.scene")));
    EXPECT_EQ(swapped.status, 1);
    EXPECT_EQ(readFile(directory.file("copy.scene")), scene);
    EXPECT_EQ(directoryEntries(directory.path()), (std::vector<std::string>{"copy.scene", "my.scene"}));

    // The same file as the one on standard input says so, image or not.
    const ProcessResult same = runIn(directory, {"my.scene"}, "my.scene");
    EXPECT_EQ(same.err, refusedErr("Won't replace my.scene: it is the file the scene is read from"));
    EXPECT_EQ(same.status, 1);
    const TracerRun image = runTracer(scene, size);
    ASSERT_EQ(image.result.status, 0);
    writeFile(directory.file("out.ppm"), image.image);
    const ProcessResult sameImage = runIn(directory, {"out.ppm"}, "out.ppm");
    EXPECT_EQ(sameImage.err, refusedErr("Won't replace out.ppm: it is the file the scene is read from"));
    EXPECT_EQ(readFile(directory.file("my.scene")), scene);
    EXPECT_EQ(readFile(directory.file("out.ppm")), image.image);
}

TEST(ReplaceProcess, ARefusalLooksThroughLinks)
{
    TempDir directory;
    writeFile(directory.file("my.scene"), scene);
    writeFile(directory.file("notes.txt"), "not an image\n");
    ASSERT_EQ(symlink("my.scene", directory.file("scene-link.ppm").c_str()), 0);
    ASSERT_EQ(symlink("notes.txt", directory.file("notes-link.ppm").c_str()), 0);
    const ProcessResult scenes = runIn(directory, {"scene-link.ppm"}, "my.scene");
    EXPECT_EQ(scenes.err, refusedErr("Won't replace scene-link.ppm: it is the file the scene is read from"));
    EXPECT_EQ(scenes.status, 1);
    writeFile(directory.file("other.scene"), scene);
    const ProcessResult notes = runIn(directory, {"notes-link.ppm"}, "other.scene");
    EXPECT_EQ(notes.err, refusedErr(notAnImage("notes-link.ppm")));
    EXPECT_EQ(notes.status, 1);
    EXPECT_EQ(readFile(directory.file("my.scene")), scene);
    EXPECT_EQ(readFile(directory.file("notes.txt")), "not an image\n");
}

TEST(ReplaceProcess, AnImageAnEmptyFileAndStandardOutputAreWrittenAsBefore)
{
    const TracerRun ppm = runTracer(scene, size, "out.ppm");
    const TracerRun png = runTracer(scene, size, "out.png");
    ASSERT_EQ(ppm.result.status, 0);
    ASSERT_EQ(png.result.status, 0);
    struct Existing {
        const char* name;
        std::string bytes;
        const std::string& expected;
    };
    for (const Existing& existing : {Existing{"out.ppm", "P3\n1 1\n255\n0 0 0\n", ppm.image},
                                     Existing{"out.ppm", png.image, ppm.image}, Existing{"out.png", ppm.image, png.image},
                                     Existing{"out.ppm", "", ppm.image}}) {
        SCOPED_TRACE(existing.name);
        TempDir directory;
        writeFile(directory.file("my.scene"), scene);
        writeFile(directory.file(existing.name), existing.bytes);
        const ProcessResult result = runIn(directory, {existing.name}, "my.scene");
        EXPECT_EQ(result.err, ppm.result.err);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(readFile(directory.file(existing.name)) == existing.expected);
    }

    // Standard output here is an empty file that /dev/stdout leads to.
    const ProcessResult toStdout = runProcess(TRACER_BIN, {"-x", "8", "-y", "6", "/dev/stdout"}, scene);
    EXPECT_EQ(toStdout.status, 0);
    EXPECT_TRUE(toStdout.out == ppm.image);
}

// The refusal comes while standard input is still open and nothing was sent:
// a run that read the scene first would wait for it.
TEST(ReplaceProcess, TheRefusalComesBeforeTheSceneIsRead)
{
    TempDir directory;
    writeFile(directory.file("my.scene"), scene);
    ProcessOptions options;
    options.workingDirectory = directory.path();
    std::vector<std::string> args = size;
    args.push_back("my.scene");
    RunningProcess tracer(TRACER_BIN, args, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!tracer.hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(tracer.hasEnded());
    const ProcessResult result = tracer.wait(std::chrono::seconds(10));
    EXPECT_EQ(result.err, refusedErr(notAnImage("my.scene")));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(readFile(directory.file("my.scene")), scene);
}

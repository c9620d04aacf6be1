// tracer as a process fed hostile input: long tokens, floods of punctuation,
// bytes outside the language, absurd image headers, and standard input that
// cannot be read. Every run ends with its own message and status, never a
// crash or a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TracerRun.h"

using namespace std::string_literals;

namespace {

// What a 1 x 1 run writes before it reads the scene.
const std::string options = tracerBanner + "- xpix = 1\n- ypix = 1\n";
const std::string rendered = "0%\r100% - done!\n";

const std::string camera = "camera { location <0, 0, -1> sky <0, 1, 0> look_at <0, 0, 0> }\n";
const std::string background = "background { color red 1 green 0.5 blue 0 }\n";
// The raw image tracer writes for one pixel of the colour above.
const std::string orangeImage =
    "P6\n"
    "#********************************************\n"
    "#* Glimmerbox                               *\n"
    "#* Who knew nice code could be this fast... *\n"
    "#********************************************\n\n"
    "1 1\n255\n\xff\x7f\x00"s;

std::string sphereWithMap(const std::string& path)
{
    return "sphere { <0, 0, 2>, 1 pigment { image_map { ppm \"" + path + "\" } } }\n";
}

struct HostileRun {
    ProcessResult result;
    std::vector<std::string> files;  // what the run left in its directory
    std::string image;               // out.ppm, when it was written
};

// Runs tracer -x 1 -y 1 out.ppm in directory with standard input as given.
HostileRun runIn(const TempDir& directory, ProcessOptions input)
{
    input.workingDirectory = directory.path();
    HostileRun run{runProcess(TRACER_BIN, {"-x", "1", "-y", "1", "out.ppm"}, input),
                   directoryEntries(directory.path()), {}};
    if (std::filesystem::exists(directory.file("out.ppm")))
        run.image = readFile(directory.file("out.ppm"));
    return run;
}

// The scene goes through a file in directory, as a big input would.
HostileRun runScene(const TempDir& directory, const std::string& scene)
{
    writeFile(directory.file("scene"), scene);
    ProcessOptions input;
    input.stdinPath = directory.file("scene");
    return runIn(directory, input);
}

void expectFatal(const HostileRun& run, const std::string& message)
{
    EXPECT_EQ(run.result.err, options + message + " Aborting...\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.image, "");
}

}  // namespace

TEST(HostileInput, AStringLongerThanTheScannersBufferIsScannedWhole)
{
    // The scanner's buffer starts at 16 KiB and doubles for a token that fills
    // it: this one makes it double three times.
    const std::string huge(4 * 16384 + 1, 'a');
    const std::string half(huge.size() / 2, 'a');
    {
        // As an image-map path it is too long for the file system.
        TempDir directory;
        expectFatal(runScene(directory, camera + sphereWithMap(huge)), "Can't open PPM-file for input");
    }
    {
        // In the wrong place it is one token, reported on the line where it ends.
        TempDir directory;
        const HostileRun run = runScene(directory, camera + background + "\"" + half + "\n" + half + "\"\n");
        EXPECT_EQ(run.result.err, options + "** line 4:parse error\n" + rendered);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.image, orangeImage);
    }
}

TEST(HostileInput, AMillionBracesStopAtTheFirst)
{
    for (const char brace : {'{', '}'}) {
        SCOPED_TRACE(brace);
        TempDir directory;
        const HostileRun run = runScene(directory, camera + background + std::string(1000000, brace));
        EXPECT_EQ(run.result.err, options + "** line 3:parse error\n" + rendered);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.image, orangeImage);
    }
}

TEST(HostileInput, BytesOutsideTheLanguageAreBadCharacters)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"NUL bytes", std::string("\0\0\0", 3)},
        {"a lone continuation byte", "\x80"},
        {"a truncated sequence", "\xc3("},
        {"bytes no encoding uses", "\xff\xfe"},
        {"an overlong slash", "\xc0\xaf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a comment the bytes are ignored; outside one, the first is an error.
        TempDir directory;
        const HostileRun run = runScene(directory, camera + "// " + c.bytes + "\n" + background + c.bytes);
        EXPECT_EQ(run.result.err, options + "** line 4:parse error\n" + rendered);
        EXPECT_EQ(run.result.status, 1);
        EXPECT_EQ(run.image, orangeImage);
    }
}

TEST(HostileInput, NumbersWithThousandsOfDigits)
{
    const std::string zeros(5000, '0');
    // -1 with leading and trailing zeros, a red of 1e5000 (saturated), a green
    // of 0.5 with trailing zeros, and a blue just below zero.
    const std::string scene = "camera { location <0, 0, -" + zeros + "1." + zeros +
                              "> sky <0, 1, 0> look_at <0, 0, 0." + zeros + "> }\n"
                              "background { color red 1" + zeros + " green 0.5" + zeros +
                              " blue -0." + zeros + "1 }\n";
    TempDir directory;
    const HostileRun run = runScene(directory, scene);
    EXPECT_EQ(run.result.err, options + rendered);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.image, orangeImage);
}

TEST(HostileInput, ImageMapsThatCannotBeRead)
{
    struct Case {
        const char* name;
        std::string file;  // the contents of map.ppm
        const char* message;
    };
    const std::vector<Case> cases = {
        // Zeroed memory is claimed for the pixels, then the data is missing.
        {"65536 x 65536 and no data", "P6\n65536 65536\n255\n", "Unable to read from PPM file"},
        {"2147483647 x 2147483647 and no data", "P6\n2147483647 2147483647\n255\n",
         "Out of memory when creating bitmap data"},
        {"a plain sample of a thousand digits", "P3\n1 1\n255\n" + std::string(1000, '9') + " 0 0\n",
         "Not a PPM file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir directory;
        writeFile(directory.file("map.ppm"), c.file);
        const HostileRun run = runScene(directory, camera + sphereWithMap("map.ppm"));
        expectFatal(run, c.message);
        EXPECT_EQ(run.files, (std::vector<std::string>{"map.ppm", "scene"}));
    }
    TempDir directory;
    std::filesystem::create_directory(directory.file("maps.ppm"));
    expectFatal(runScene(directory, camera + sphereWithMap("maps.ppm")), "Can't open PPM-file for input");
}

TEST(HostileInput, DevNullIsAnEmptyScene)
{
    TempDir directory;
    ProcessOptions input;
    input.stdinPath = "/dev/null";
    const HostileRun run = runIn(directory, input);
    EXPECT_EQ(run.result.err, options + "** line 1:parse error\n0 Aborting...\n");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(run.files.empty());
}

TEST(HostileInput, StandardInputThatCannotBeReadIsTheScannersFailure)
{
    TempDir directory;
    ProcessOptions closed;
    closed.closeStdin = true;
    ProcessOptions aDirectory;
    aDirectory.stdinPath = directory.path();
    for (const ProcessOptions& input : {closed, aDirectory}) {
        const HostileRun run = runIn(directory, input);
        EXPECT_EQ(run.result.err, options + "input in flex scanner failed\n");
        EXPECT_EQ(run.result.status, 2);
        EXPECT_TRUE(run.files.empty());
    }
}

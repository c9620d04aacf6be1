// tracer as a process, the output's format: a path ending in ".png" in any
// case gets a PNG of the pixels the PPM holds, with the same messages and
// status; every other path gets the PPM bytes; a write that fails fails alike.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PNGImage.h"
#include "support/Pixels.h"
#include "support/TracerRun.h"

namespace {

// An image left at the output path by an earlier run.
const std::string previousImage = "P6\n1 1\n255\nthe previous image";

// A lit sphere in front of a wall and a background: pixels of many colours.
const std::string scene =
    "camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n"
    "background { color red 0.2 green 0.4 blue 0.6 }\n"
    "light_source { <-3, 4, -2> }\n"
    "sphere { <0.3, 0, 4>, 1 pigment { color red 0.9 green 0.3 blue 0.1 } }\n"
    "plane { <0, 0, 1>, 7 pigment { color red 0.3 green 0.8 blue 0.4 } finish { reflection 0.3 } }\n";
// The same scene cut short by a syntax error: rendered, written, status 1.
const std::string brokenScene = scene + "sphere { <1, 1, 1> ;\n";
const std::vector<std::string> size = {"-x", "40", "-y", "30"};

// The pixel bytes of a raw PPM file, row 0 first.
std::string ppmPixels(const std::string& bytes)
{
    const Bitmap bitmap = ppmBitmapOf(bytes);
    const std::string pixels = bitmapBytes(bitmap);
    Bitmap_delete(bitmap);
    return pixels;
}

}  // namespace

TEST(OutputFormatProcess, APNGPathInAnyCaseGetsThePixelsOfThePPM)
{
    for (const std::string& text : {scene, brokenScene}) {
        const TracerRun ppm = runTracer(text, size, "out.ppm");
        ASSERT_FALSE(ppm.image.empty()) << ppm.result.err;
        for (const std::string name : {"out.png", "OUT.PNG", "out.Png", ".png"}) {
            SCOPED_TRACE(name);
            const TracerRun png = runTracer(text, size, name);
            EXPECT_EQ(png.result.err, ppm.result.err);
            EXPECT_EQ(png.result.status, ppm.result.status);
            EXPECT_EQ(png.result.out, "");
            EXPECT_EQ(pngChunkTypes(pngChunks(png.image)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
            const DecodedPNG decoded = decodePNG(png.image);
            EXPECT_EQ(decoded.error, "");
            EXPECT_EQ(decoded.width, 40u);
            EXPECT_EQ(decoded.height, 30u);
            EXPECT_TRUE(decoded.pixels == ppmPixels(ppm.image));
        }
    }
}

TEST(OutputFormatProcess, EveryOtherPathGetsThePPMBytes)
{
    const TracerRun ppm = runTracer(scene, size, "out.ppm");
    ASSERT_FALSE(ppm.image.empty()) << ppm.result.err;
    for (const std::string name : {"out.pngx", "out.png.ppm", "out.pn", "outpng", "png", "out.jpg", "out"}) {
        SCOPED_TRACE(name);
        const TracerRun other = runTracer(scene, size, name);
        EXPECT_EQ(other.result.err, ppm.result.err);
        EXPECT_EQ(other.result.status, 0);
        EXPECT_TRUE(other.image == ppm.image);
    }
}

TEST(OutputFormatProcess, AFailedWriteFailsAsForAPPMAndLeavesNothing)
{
    // Not a byte may be written to a file; SIGXFSZ ignored, so the write
    // returns an error instead of ending the run.
    ProcessOptions options;
    options.ignoredSignals = {SIGXFSZ};
    options.softLimits = {{RLIMIT_FSIZE, 0}};
    std::string rows;
    for (int y = 0; y < 30; y++)
        rows += std::to_string(y * 100 / 30) + "%\r";
    const std::string err = tracerBanner + "- xpix = 40\n- ypix = 30\n" + rows +
                            "100% - done!\nUnable to write to file Aborting...\n";
    for (const std::string name : {"out.ppm", "out.png"}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(name + (existing ? " over an old file" : ""));
            TempDir directory;
            if (existing)
                writeFile(directory.file(name), previousImage);
            options.workingDirectory = directory.path();
            std::vector<std::string> args = size;
            args.push_back(name);
            RunningProcess tracer(TRACER_BIN, args, options);
            EXPECT_TRUE(tracer.writeInput(scene));
            const ProcessResult result = tracer.wait(std::chrono::seconds(300));
            EXPECT_EQ(result.err, err);
            EXPECT_EQ(result.status, 1);
            if (existing) {
                EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{name});
                EXPECT_EQ(readFile(directory.file(name)), previousImage);
            } else {
                EXPECT_TRUE(directoryEntries(directory.path()).empty());
            }
        }
    }
}

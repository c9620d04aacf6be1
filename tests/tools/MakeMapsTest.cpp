// tools/make_maps.py as a process: the maps it writes read back with the
// tracer's own reader, and every way it refuses its arguments or its directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "geometry/Color.h"
#include "image/PPMFile.h"
#include "support/Process.h"
#include "tools/ToolRun.h"

namespace {

// What the tests look at in a map: its size and its first pixel.
struct Map {
    uint32_t width;
    uint32_t height;
    Color first;

    friend bool operator==(const Map&, const Map&) = default;
};

Map readMap(const std::string& path)
{
    const PPMFile in = PPMFile_openIn(path.c_str());
    const Bitmap bitmap = PPMFile_readBitmap(in);
    PPMFile_close(in);
    const Map map{bitmap.width, bitmap.height, Bitmap_colorAt(bitmap, 0, 0)};
    Bitmap_delete(bitmap);
    return map;
}

// Row 0 of the globe is a parallel of the graticule; the board starts light.
const Map globe{256, 128, {230, 200, 60}};
const Map checker{64, 64, {240, 200, 120}};

}  // namespace

TEST(MakeMaps, WritesBothMapsIntoANewNestedDirectory)
{
    TempDir directory;
    const ProcessResult result = runTool("make_maps.py", {"maps/nested"}, directory.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readMap(directory.file("maps/nested/globe.ppm")), globe);
    EXPECT_EQ(readMap(directory.file("maps/nested/checker.ppm")), checker);
}

TEST(MakeMaps, ReplacesTheMapsInAnExistingDirectory)
{
    TempDir directory;
    writeFile(directory.file("globe.ppm"), "stale");
    const ProcessResult result = runTool("make_maps.py", {"."}, directory.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readMap(directory.file("globe.ppm")), globe);
}

TEST(MakeMaps, RefusesADirectoryItCannotUseInOneLine)
{
    struct RefusalCase {
        std::string directory;
        std::string message;  // what follows "make_maps.py: "
    };
    // "file" is a regular file; "maps" a directory whose globe.ppm is a directory.
    const RefusalCase cases[] = {
        {"file", "cannot create directory file: File exists"},
        {"file/maps", "cannot create directory file/maps: Not a directory"},
        {"maps", "cannot write maps/globe.ppm: Is a directory"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.directory);
        TempDir directory;
        writeFile(directory.file("file"), "a file");
        std::filesystem::create_directories(directory.file("maps/globe.ppm"));
        const ProcessResult result = runTool("make_maps.py", {c.directory}, directory.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "make_maps.py: " + c.message + "\n");
    }
}

TEST(MakeMaps, HelpAndWrongArgumentsMakeNoDirectory)
{
    expectArgumentHandling("make_maps.py", "usage: make_maps.py [-h] OUTPUT_DIR\n",
                           {
                               {{"-h"}, true},
                               {{"--help"}, true},
                               {{"maps", "--help"}, true},
                               {{}, false},
                               {{"maps", "more"}, false},
                               {{"--frobnicate"}, false},
                               {{"--he"}, false},
                           });
}

TEST(MakeMaps, ADirectoryNamedLikeAnOptionFollowsTheDoubleDash)
{
    TempDir directory;
    const ProcessResult result = runTool("make_maps.py", {"--", "--help"}, directory.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(directory.file("--help/checker.ppm")));
}

// tracer as a process from scene to image: chosen pixels of small scenes
// checked against what the lighting must give, the progress lines, and the
// runs that end in a fatal error or after a syntax error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "geometry/Color.h"
#include "support/Pixels.h"
#include "support/Progress.h"
#include "support/SceneWriter.h"
#include "support/TracerRun.h"

namespace {

// An image left at the output path by an earlier run.
const std::string previousImage = "P6\n1 1\n255\nthe previous image";

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Color> pixels;

    Color at(uint32_t x, uint32_t y) const { return pixels.at(y * width + x); }
};

Image decodeImage(const std::string& bytes)
{
    const Bitmap bitmap = ppmBitmapOf(bytes);
    Image image{bitmap.width, bitmap.height, {}};
    for (uint32_t y = 0; y < bitmap.height; y++)
        for (uint32_t x = 0; x < bitmap.width; x++)
            image.pixels.push_back(Bitmap_colorAt(bitmap, x, y));
    Bitmap_delete(bitmap);
    return image;
}

struct Render {
    ProcessResult result;
    Image image;  // empty when no image was written
};

// Runs tracer in a fresh directory with the options, out.ppm and the scene on
// standard input.
Render render(const std::string& scene, std::vector<std::string> options)
{
    TracerRun run = runTracer(scene, std::move(options));
    Render rendered{std::move(run.result), {}};
    if (!run.image.empty())
        rendered.image = decodeImage(run.image);
    return rendered;
}

void expectNear(Color actual, Color expected, int tolerance)
{
    EXPECT_NEAR(actual.red, expected.red, tolerance);
    EXPECT_NEAR(actual.green, expected.green, tolerance);
    EXPECT_NEAR(actual.blue, expected.blue, tolerance);
}

void expectEverywhere(const Image& image, Color expected)
{
    ASSERT_FALSE(image.pixels.empty());
    for (Color pixel : image.pixels)
        ASSERT_EQ(pixel, expected);
}

// At the origin, looking along +z. On a 2 x 2 image the ray of pixel (1, 1)
// aims at the centre of the view plane: straight along +z.
const std::string camera = "camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n";
const std::vector<std::string> twoByTwo = {"-x", "2", "-y", "2"};
const std::string twoByTwoLines = "- xpix = 2\n- ypix = 2\n";

// (51, 102, 153)
const std::string background = "background { color red 0.2 green 0.4 blue 0.6 }\n";
const Color backgroundColor{51, 102, 153};

// The plane z = 5 facing the camera, with the colour (200, 130, 0).
std::string wall(const std::string& finish)
{
    return "plane { <0, 0, 1>, 5 pigment { color red 0.785 green 0.51 blue 0 } " + finish + " }\n";
}
const Color wallColor{200, 130, 0};

std::vector<std::string> withTwoByTwo(std::vector<std::string> options)
{
    options.insert(options.end(), twoByTwo.begin(), twoByTwo.end());
    return options;
}

TEST(RenderProcess, RaysThatHitNothingShowTheBackground)
{
    const std::string scenes[] = {
        camera + background,
        // A sphere behind the camera and a light are missed by every ray.
        camera + background + "sphere { <0, 0, -5>, 1 }\nlight_source { <0, 3, 0> }\n",
    };
    for (const std::string& scene : scenes) {
        const Render run = render(scene, {"-x", "3", "-y", "2"});
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.image.width, 3u);
        EXPECT_EQ(run.image.height, 2u);
        expectEverywhere(run.image, backgroundColor);
    }
}

TEST(RenderProcess, WithoutLightsEveryHitIsBlackAtDepthZero)
{
    const Render run = render(camera + background + wall(""), withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    expectEverywhere(run.image, Color{0, 0, 0});
}

TEST(RenderProcess, QuickModeLightsFromTheEye)
{
    // No lights, a finish that would darken it, an occluder off to the side:
    // none of it counts in quick mode.
    const std::string extras = "sphere { <3, 0, 2>, 0.5 }\n";
    const Render headOn =
        render(camera + extras + wall("finish { diffuse 0.2 reflection 0.7 }"), withTwoByTwo({"-q"}));
    EXPECT_EQ(headOn.result.status, 0) << headOn.result.err;
    expectNear(headOn.image.at(1, 1), wallColor, 1);

    // The same wall turned by 60 degrees about the y axis: cosine 0.5.
    const std::string turned =
        "plane_point { <0, 0, 5>, <0.8660254, 0, -0.5> pigment { color red 0.785 green 0.51 blue 0 } }\n";
    const Render slanted = render(camera + turned, withTwoByTwo({"-q"}));
    EXPECT_EQ(slanted.result.status, 0) << slanted.result.err;
    expectNear(slanted.image.at(1, 1), Color{100, 65, 0}, 1);
}

TEST(RenderProcess, LightAlongTheNormalGivesTheSurfaceColour)
{
    // Behind the camera, on the wall's normal through the hit point (0, 0, 5).
    const std::string light = "light_source { <0, 0, -1> }\n";
    const Render one = render(camera + light + wall(""), withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(one.result.status, 0) << one.result.err;
    expectNear(one.image.at(1, 1), wallColor, 1);

    // A second light in the same place doubles the factor; the channels saturate.
    const Render two = render(camera + light + light + wall(""), withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(two.image.at(1, 1), (Color{255, 255, 0}));
}

TEST(RenderProcess, MirrorFacingEmptySpace)
{
    const std::string scene = camera + background + wall("finish { diffuse 0 reflection 1 }");
    // Every reflected ray heads back towards -z, where there is nothing.
    expectEverywhere(render(scene, withTwoByTwo({"-r", "1"})).image, backgroundColor);
    expectEverywhere(render(scene, withTwoByTwo({"-r", "0"})).image, Color{0, 0, 0});
}

TEST(RenderProcess, ObjectsBetweenThePointAndTheLightCastShadows)
{
    // The light at (3, 0, 2) sees the hit point (0, 0, 5) at 45 degrees.
    const std::string lit = camera + "light_source { <3, 0, 2> }\n" + wall("");
    const Render open = render(lit, withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(open.result.status, 0) << open.result.err;
    expectNear(open.image.at(1, 1), Color{141, 91, 0}, 1);

    // Halfway along the way to the light: shadow.
    const Render shadowed = render(lit + "sphere { <1.5, 0, 3.5>, 0.3 }\n", withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(shadowed.image.at(1, 1), (Color{0, 0, 0}));

    // On the same line but past the light: no shadow.
    const Render beyond = render(lit + "sphere { <4.5, 0, 0.5>, 0.3 }\n", withTwoByTwo({"-r", "0"}));
    EXPECT_EQ(beyond.image.at(1, 1), open.image.at(1, 1));
}

TEST(RenderProcess, CoincidentSurfacesShowTheOneNamedLast)
{
    const std::string red = "plane { <0, 0, 1>, 5 pigment { color red 1 green 0 blue 0 } }\n";
    const std::string blue = "plane { <0, 0, 1>, 5 pigment { color red 0 green 0 blue 1 } }\n";
    expectNear(render(camera + red + blue, withTwoByTwo({"-q"})).image.at(1, 1), Color{0, 0, 255}, 1);
    expectNear(render(camera + blue + red, withTwoByTwo({"-q"})).image.at(1, 1), Color{255, 0, 0}, 1);
}

TEST(RenderProcess, ProgressAfterEveryRow)
{
    const std::string scene = camera + background;
    const Render oneRow = render(scene, {"-x", "1", "-y", "1"});
    EXPECT_EQ(oneRow.result.err, tracerBanner + "- xpix = 1\n- ypix = 1\n0%\r100% - done!\n");
    EXPECT_EQ(oneRow.result.status, 0);

    const Render threeRows = render(scene, {"-x", "2", "-y", "3"});
    EXPECT_EQ(threeRows.result.err, tracerBanner + "- xpix = 2\n- ypix = 3\n0%\r33%\r66%\r100% - done!\n");

    // The default 240 x 240: after row y, the whole percent of y / 240.
    const Render defaultSize = render(scene, {});
    EXPECT_EQ(defaultSize.result.err, tracerBanner + runProgress(240));
    EXPECT_EQ(defaultSize.result.out, "");
    EXPECT_EQ(defaultSize.result.status, 0);
    EXPECT_EQ(defaultSize.image.width, 240u);
    EXPECT_EQ(defaultSize.image.height, 240u);
}

struct FatalCase {
    const char* name;
    std::string scene;
    std::vector<std::string> options;
    std::string err;  // after the banner
};

TEST(RenderProcess, FatalErrorsLeaveNoImage)
{
    const std::vector<FatalCase> cases = {
        {"no camera", background + "sphere { <0, 0, 5>, 1 }\n", {}, "0 Aborting...\n"},
        // The head-on ray of the second row hits the plane z = 0 at the origin,
        // and the light sits exactly at the offset point (0, 0, -0.001).
        {"light at the offset point",
         "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
         "plane { <0, 0, 1>, 0 }\nlight_source { <0, 0, -0.001> }\n",
         twoByTwo, twoByTwoLines + "0%\r0 Aborting...\n"},
        // The view plane shrinks to the eye: the first ray has no direction.
        {"zero view", camera + background, {"-z", "0", "-w", "0", "-h", "0"},
         "- Zoom value = 0.000000\n- width = 0\n- height = 0\n0 Aborting...\n"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool existing : {false, true}) {
            TempDir directory;
            if (existing)
                writeFile(directory.file("out.ppm"), previousImage);
            std::vector<std::string> args = c.options;
            args.push_back("out.ppm");
            ProcessOptions options;
            options.input = c.scene;
            options.workingDirectory = directory.path();
            const ProcessResult result = runProcess(TRACER_BIN, args, options);
            EXPECT_EQ(result.err, tracerBanner + c.err);
            EXPECT_EQ(result.status, 1);
            if (existing) {
                EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"out.ppm"});
                EXPECT_EQ(readFile(directory.file("out.ppm")), previousImage);
            } else {
                EXPECT_TRUE(directoryEntries(directory.path()).empty());
            }
        }
    }
}

TEST(RenderProcess, SyntaxErrorStillWritesTheImageAndFails)
{
    const Render run = render(camera + background + "sphere { <0, 0, -5>, 1 } ;\n", {"-x", "1", "-y", "1"});
    EXPECT_EQ(run.result.err,
              tracerBanner + "- xpix = 1\n- ypix = 1\n** line 3:parse error\n0%\r100% - done!\n");
    EXPECT_EQ(run.result.status, 1);
    expectEverywhere(run.image, backgroundColor);
}

TEST(RenderProcess, ReflectionsAMillionDeepInAMirrorBox)
{
    // Six perfect mirrors around a light, each with a little red of its own:
    // every bounce adds at least 2 to red (the light is never more than 55
    // degrees off a wall's normal), so red saturates; green and blue stay 0.
    SceneWriter scene;
    scene.camera({0, 0, -0.5f}, {0.1f, 0.2f, 1}).light({0, 0, 0});
    for (const Vector n : {Vector{1, 0, 0}, Vector{-1, 0, 0}, Vector{0, 1, 0}, Vector{0, -1, 0}, Vector{0, 0, 1},
                           Vector{0, 0, -1}})
        scene.planePoint(n, n, {scenePigment({0.4f, 0, 0}), sceneFinish(0.05f, 1)});
    const Render run = render(scene.text(), withTwoByTwo({"-r", "1000000"}));
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    expectEverywhere(run.image, Color{255, 0, 0});
}

struct SphereRootCase {
    const char* name;
    std::vector<std::string> options;
    std::string scene;
    Color expected;  // at each of the pixels; the run ends with status 0
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
};

TEST(RenderProcess, TheSphereRootIsAFloatAddedToB)
{
    // Each picture depends on the root being rounded to a float before it
    // meets b: with the sum rounded once instead, the first gives 127, the
    // second sees the small sphere's green, and the third normalises a zero
    // reflected direction and ends with "0".
    const std::vector<SphereRootCase> cases = {
        {"grey sphere head-on",
         {"-q", "-x", "2", "-y", "2"},
         "camera { location <1, 1, -7> sky <0, 1, 0> look_at <0, 0, 0> }\n"
         "sphere { <0, 0, 0>, 6 }\n",
         {126, 126, 126}, {{1, 1}}},
        {"mirror inside a mirror",
         {"-x", "1", "-y", "2", "-r", "64"},
         "camera { location <0.3, 0.2, 0> sky <0, 1, 0> look_at <1, 0, 0> }\n"
         "light_source { <0.85, 0.67, 0> }\n"
         "sphere { <0, 0, 0>, 2 pigment { color rgb <0, 1, 0> } finish { diffuse 0 reflection 2 } }\n"
         "sphere { <0.5, 0.5, 0>, 0.3 pigment { color rgb <0, 1, 0> } finish { diffuse 0.5 reflection 1 } }\n",
         {0, 0, 0}, {{0, 1}}},
        {"far off, negative radius",
         {"-x", "2", "-y", "1"},
         "camera { location <-6872204.7, -13605818, 6067349> sky <0, 1, 0> look_at <-199490, -916637, 188721> }\n"
         "light_source { <-6872204.7, -16436653.6, 6067349> }\n"
         "sphere { <-6872204.5, -13605818, 6067349>, -2830835.2 }\n",
         {0, 0, 0}, {{0, 0}, {1, 0}}},
    };
    for (const SphereRootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Render run = render(c.scene, c.options);
        ASSERT_EQ(run.result.status, 0) << run.result.err;
        for (const auto& [x, y] : c.pixels)
            EXPECT_EQ(run.image.at(x, y), c.expected) << "pixel " << x << ", " << y;
    }
}

// A small image map: colour bands, so the globe shows its orientation.
std::string bandedMap()
{
    const int width = 16, height = 8;
    std::string ppm = "P6\n16 8\n255\n";
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            ppm += static_cast<char>(x * 16);
            ppm += static_cast<char>(y * 32);
            ppm += static_cast<char>(200);
        }
    return ppm;
}

TEST(RenderProcess, TheExampleSceneRenders)
{
    TempDir directory;
    writeFile(directory.file("globe.ppm"), bandedMap());
    ProcessOptions options;
    options.stdinPath = std::string(SOURCE_DIR) + "/examples/globe.scene";
    options.workingDirectory = directory.path();
    const ProcessResult result = runProcess(TRACER_BIN, {"out.ppm"}, options);
    EXPECT_EQ(result.err, tracerBanner + runProgress(240));
    EXPECT_EQ(result.status, 0);
    const Image image = decodeImage(readFile(directory.file("out.ppm")));
    ASSERT_EQ(image.width, 240u);
    ASSERT_EQ(image.height, 240u);
    // The orange triangle (255, 127, 0) at (1.6, 1, 3), seen at column 162,
    // row 100, facing -z: both lights see it, at cosines adding up to 1.369
    // (0.757 and 0.612), which saturates red and gives green 127 x 1.369.
    expectNear(image.at(162, 100), Color{255, 173, 0}, 1);
}

}  // namespace

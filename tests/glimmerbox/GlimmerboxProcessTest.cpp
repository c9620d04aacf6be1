// glimmerbox as a process: tracer's pixels with the equivalent options, the
// anti-aliasing against tracer's larger picture shrunk, regions and thread
// counts, a scene with an error writing nothing, the names it reads and
// writes, its usage errors, and the progress bar on a terminal alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "glimmerbox/GlimmerOptions.h"
#include "scenecheck/ImageMaps.h"
#include "support/PNGImage.h"
#include "support/Pixels.h"
#include "support/Process.h"
#include "support/SceneWriter.h"

namespace {

// Spheres with a raw and a plain image map, a triangle, a mirror floor and
// two lights: every kind of surface, shadows and reflections.
const std::string scene =
    "camera { location <0.5, 1.5, -6> sky <0, 1, 0> look_at <0, 0.5, 0> }\n"
    "background { color rgb <0.2, 0.3, 0.5> }\n"
    "light_source { <-4, 6, -5> }\n"
    "light_source { <5, 3, -2> }\n"
    "sphere { <-1, 0.8, 0>, 0.8 pigment { image_map { ppm \"globe.ppm\" } } }\n"
    "sphere { <1.2, 0.6, 0.5>, 0.6 pigment { color rgb <0.9, 0.4, 0.1> } finish { reflection 0.5 } }\n"
    "triangle { <-2, 0, 2>, <2, 0, 2>, <0, 2.5, 2> pigment { image_map { ppm \"checker.ppm\" } } }\n"
    "plane { <0, 1, 0>, 0 pigment { color rgb <0.5, 0.6, 0.5> } finish { diffuse 0.7 reflection 0.3 } }\n";

// A raw PPM that stands for the picture a run must leave alone.
const std::string oldPicture = "P6\n1 1\n255\n\x01\x02\x03";

// The whole of standard error for a wrong command line: the message GlimmerOptions_read gives,
// after the program's name, and a pointer to --help.
std::string usageError(const std::string& message)
{
    return "glimmerbox: " + message + "\nTry 'glimmerbox --help' for more information.\n";
}

// The end line: the picture's name, its size, the rays and the time.
std::regex endLine(const std::string& output, const std::string& size)
{
    // Ray count and time vary, so they are patterns. The name and size also go in as pattern text,
    // so they must not hold characters with a special meaning beyond the dot, which matches itself
    // too. Callers use regex_match, which has to cover the whole text, so a match also shows that
    // nothing else was written.
    return std::regex(output + ": " + size + ", [0-9]+ rays, [0-9]+\\.[0-9][0-9] s\n");
}

// The pixels of a raw PPM file.
std::string ppmPixels(const std::string& bytes)
{
    const Bitmap bitmap = ppmBitmapOf(bytes);
    const std::string pixels = bitmapBytes(bitmap);
    // The pixels are already in a string of their own, so the bitmap can go before they are
    // returned.
    Bitmap_delete(bitmap);
    return pixels;
}

// A directory holding the scene as scene.txt and the image maps, in which
// each program runs.
class GlimmerboxProcess : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts with its own directory and may
    // overwrite scene.txt or leave pictures behind without touching another test.
    GlimmerboxProcess()
    {
        writeImageMaps(directory_);
        write("scene.txt", scene);
    }

    void write(const std::string& name, const std::string& bytes) { writeFile(directory_.file(name), bytes); }
    std::string read(const std::string& name) const { return readFile(directory_.file(name)); }
    bool exists(const std::string& name) const { return std::filesystem::exists(directory_.file(name)); }
    // Tests take this list before and after a run to show that it neither left a temporary file
    // nor removed anything.
    std::vector<std::string> entries() const { return directoryEntries(directory_.path()); }

    std::string path(const std::string& name) const { return directory_.file(name); }
    // The test bodies are classes derived from this one and cannot reach the private directory_,
    // so they get its path here.
    const std::string& directoryPath() const { return directory_.path(); }

    // Standard input holds input, or the file at inputPath.
    ProcessResult glimmerbox(const std::vector<std::string>& args, const std::string& input = "",
                             const std::optional<std::string>& inputPath = std::nullopt) const
    {
        // Reading from inputPath makes standard input the file itself, not a copy of its bytes,
        // which lets a test have the scene's own file named as the output.
        ProcessOptions run = options(input);
        run.stdinPath = inputPath;
        return runProcess(GLIMMERBOX_BIN, args, run);
    }
    ProcessResult glimmerboxOnTerminal(const std::vector<std::string>& args) const
    {
        // Only standard error is put on a terminal, which is where the progress bar and the end
        // line go.
        return runWithErrorOnTerminal(GLIMMERBOX_BIN, args, options(""));
    }
    // tracer with scene.txt on standard input, writing out-tracer.ppm; its pixels.
    std::string tracerPixels(std::vector<std::string> args) const
    {
        // The options come first and the output name last. The scene is whatever scene.txt holds
        // at the time, so a test that compares another scene must first write it there.
        args.push_back("out-tracer.ppm");
        ProcessOptions run = options("");
        run.stdinPath = directory_.file("scene.txt");
        const ProcessResult result = runProcess(TRACER_BIN, args, run);
        // An ASSERT macro returns without a value and so cannot stand in a function that returns a
        // string. With EXPECT the failure is recorded and the output file is read all the same.
        EXPECT_EQ(result.status, 0) << result.err;
        return ppmPixels(read("out-tracer.ppm"));
    }
    ProcessResult scenecheck(std::vector<std::string> args, const std::string& file) const
    {
        // The checker gets the file by the same relative name as glimmerbox and runs in the same
        // directory, so the findings of the two can be compared byte for byte.
        args.push_back(file);
        return runProcess(SCENECHECK_BIN, args, options(""));
    }

private:
    ProcessOptions options(const std::string& input) const
    {
        ProcessOptions run;
        run.input = input;
        // The scene names its image maps without a directory, and the tests name scenes and
        // pictures the same way, so each program has to run inside this directory.
        run.workingDirectory = directory_.path();
        return run;
    }

    TempDir directory_;
};

}  // namespace

TEST_F(GlimmerboxProcess, GivesTracersPixelsWithTheEquivalentOptions)
{
    struct Case {
        std::vector<std::string> glimmerbox;
        std::vector<std::string> tracer;
        std::string size;
    };
    // Each row pairs glimmerbox's options with tracer's for the same view plane. A plain -s leaves
    // the height at 1, hence -h 1. A field of view of 90 degrees at 40x30 is 2 wide and 1.5 high.
    // The last row gives tracer neither -w nor -h and expects its square picture to match a 1x1
    // view.
    for (const Case& c : std::vector<Case>{
             {{"-s", "40x30"}, {"-x", "40", "-y", "30", "-h", "1"}, "40x30"},
             {{"--size=40x30", "--fov=90"}, {"-x", "40", "-y", "30", "-w", "2", "-h", "1.5"}, "40x30"},
             {{"-s", "24x36", "--zoom", "2", "--view", "2x3", "-r", "0"},
              {"-x", "24", "-y", "36", "-z", "2", "-w", "2", "-h", "3", "-r", "0"}, "24x36"},
             {{"-s", "30x20", "--zoom", "0.5", "-q"}, {"-x", "30", "-y", "20", "-z", "0.5", "-h", "1", "-q"}, "30x20"},
             {{"-s", "21x21", "--view", "1x1", "--depth", "12"}, {"-x", "21", "-y", "21", "-r", "12"}, "21x21"},
         }) {
        // The second argument differs in every row, so it tells which one failed.
        SCOPED_TRACE(c.glimmerbox[1]);
        std::vector<std::string> args = c.glimmerbox;
        args.insert(args.end(), {"scene.txt", "-o", "out.ppm"});
        const ProcessResult run = glimmerbox(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        // No pixel lines of the plain image map, no progress off a terminal: the end line alone.
        EXPECT_TRUE(std::regex_match(run.err, endLine("out.ppm", c.size + " pixels"))) << run.err;
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print thousands of raw
        // bytes on a mismatch.
        EXPECT_TRUE(ppmPixels(read("out.ppm")) == tracerPixels(c.tracer));
    }

    const ProcessResult png = glimmerbox({"-s", "40x30", "scene.txt", "-o", "out.PNG"});
    EXPECT_EQ(png.status, 0) << png.err;
    // A PNG holds just these three chunks in this order, with all its data in a single IDAT, so an
    // extra text or time chunk would fail here. The capital ending also shows that .PNG chooses
    // the format.
    EXPECT_EQ(pngChunkTypes(pngChunks(read("out.PNG"))), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_TRUE(decodePNG(read("out.PNG")).pixels == tracerPixels({"-x", "40", "-y", "30", "-h", "1"}));
}

TEST_F(GlimmerboxProcess, AntiAliasingIsTracersPictureAtNTimesTheSizeShrunk)
{
    struct Case {
        int32_t n;
        int32_t width;
        int32_t height;
        std::vector<std::string> view;
        std::vector<std::string> tracerView;
    };
    // The larger picture has the same proportions, so the view plane does not change with n: 9x7
    // with n = 2 is compared with tracer's 18x14. For --fov 90 at 7x5 the height is 2 * 5 / 7,
    // written with enough digits for tracer to read the very same float.
    for (const Case& c : std::vector<Case>{{2, 9, 7, {}, {"-h", "1"}},
                                           {3, 7, 5, {"--fov", "90"}, {"-w", "2", "-h", "1.4285714626312256"}},
                                           {4, 5, 3, {"--zoom", "2", "--view", "2.5x1.5"}, {"-z", "2", "-w", "2.5", "-h", "1.5"}}}) {
        SCOPED_TRACE(c.n);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<std::string> args = c.view;
        args.insert(args.end(), {"--aa", std::to_string(c.n), "-s", size, "scene.txt", "-o", "aa.ppm"});
        const ProcessResult run = glimmerbox(args);
        EXPECT_EQ(run.status, 0);
        const std::string n = std::to_string(c.n);
        EXPECT_TRUE(std::regex_match(run.err, endLine("aa.ppm", size + " pixels, " + n + "x" + n + " rays a pixel")))
            << run.err;
        std::vector<std::string> tracer = c.tracerView;
        tracer.insert(tracer.end(), {"-x", std::to_string(c.width * c.n), "-y", std::to_string(c.height * c.n)});
        // Each square of n by n pixels in tracer's picture becomes one pixel here, which must
        // equal what glimmerbox makes of its n * n rays.
        EXPECT_TRUE(ppmPixels(read("aa.ppm")) == shrunkPixels(tracerPixels(tracer), c.width, c.height, c.n));
    }
}

TEST_F(GlimmerboxProcess, RegionsStackedMakeTheWholePictureOnEveryThreadCount)
{
    // Everything below is compared with this picture, so the test stops if it cannot be made.
    ASSERT_EQ(glimmerbox({"--quiet", "-a", "2", "-s", "11x9", "scene.txt", "-o", "whole.ppm"}).status, 0);
    const std::string whole = ppmPixels(read("whole.ppm"));
    // Three bands, the middle one in a left and a right part.
    std::string stacked;
    // Rows 0 to 3, then row 4 in columns 0 to 5 and 6 to 10, then rows 5 to 8. The two
    // side-by-side parts are one row high because only then do their pixels, put one after the
    // other, form the row. Taller parts would need interleaving.
    for (const char* region : {"0,0,11,4", "0,4,6,1", "6,4,5,1", "0,5,11,4"}) {
        const ProcessResult run = glimmerbox({"--region", region, "-a", "2", "-s", "11x9", "scene.txt", "-o", "part.ppm"});
        EXPECT_EQ(run.status, 0) << run.err;
        stacked += ppmPixels(read("part.ppm"));
        // One region off the top edge is enough to check the end line's longer form, which gives
        // the part's size, the whole size and the position.
        if (std::string(region) == "0,4,6,1") {
            EXPECT_TRUE(std::regex_match(run.err, endLine("part.ppm", "6x1 pixels of 11x9 at 0,4, 2x2 rays a pixel")))
                << run.err;
        }
    }
    // At three bytes a pixel a row takes 33 bytes, so row 4 starts at byte 11 * 4 * 3 = 132 and
    // the rows after it at 165.
    const std::string middle = whole.substr(11 * 4 * 3, 11 * 3);
    EXPECT_TRUE(stacked == whole.substr(0, 11 * 4 * 3) + middle + whole.substr(11 * 5 * 3));

    // The 9 rows cannot be shared out evenly among 2 or 7 threads, and the pixels must still be
    // those of the whole picture.
    for (const char* threads : {"1", "2", "7"}) {
        SCOPED_TRACE(threads);
        const ProcessResult run = glimmerbox({"-j", threads, "--quiet", "-a", "2", "-s", "11x9", "scene.txt", "-o", "j.ppm"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(ppmPixels(read("j.ppm")) == whole);
    }
}

TEST_F(GlimmerboxProcess, ASceneWithAnErrorWritesNothingAndShowsTheCheckersFindings)
{
    struct Case {
        const char* name;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{
             {"syntax error", scene + "sphere { <0, 0, 0> 1 }\n"},
             {"missing image map", scene + "sphere { <0, 3, 0>, 1 pigment { image_map { ppm \"gone.ppm\" } } }\n"},
             {"no camera and a warning", "background { color rgb <2, 0, 0> }\nlight_source { <0, 0, 0> }\n"},
             {"camera along its sky", "camera { location <0, 0, 0> sky <0, 0, 1> look_at <0, 0, 5> }\n"},
         }) {
        SCOPED_TRACE(c.name);
        write("broken.scene", c.text);
        // An old picture waits under the name the run would choose by itself, so a run that opened
        // its output too early would destroy it.
        write("broken.png", oldPicture);
        const std::vector<std::string> before = entries();
        const ProcessResult run = glimmerbox({"--aa", "2", "-s", "30x20", "broken.scene"});
        // The checker is told of the rays glimmerbox would send: 30x20 with --aa 2 is a grid of 60
        // by 40, over a view plane of height 1.
        const ProcessResult check = scenecheck({"-x", "60", "-y", "40", "-h", "1"}, "broken.scene");
        // If the checker found no error, comparing the two outputs would not test a refused scene.
        ASSERT_EQ(check.status, 1) << "the checker finds an error";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, check.err);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(read("broken.png") == oldPicture);
        EXPECT_EQ(entries(), before);

        const ProcessResult quiet = glimmerbox({"--quiet", "--aa", "2", "-s", "30x20", "broken.scene"});
        EXPECT_EQ(quiet.status, 1);
        std::string errors;
        // Walks the findings line by line and keeps those without a warning mark, which is what
        // --quiet must leave. A mark found after next belongs to a later line, and npos, the
        // largest size_t, means there is none. The checker must end its last line with a newline:
        // without one, npos + 1 wraps to 0 and the walk would start over.
        for (size_t line = 0, next; line < check.err.size(); line = next) {
            next = check.err.find('\n', line) + 1;
            if (check.err.find(": warning: ", line) > next)
                errors += check.err.substr(line, next - line);
        }
        EXPECT_EQ(quiet.err, errors);
    }
}

TEST_F(GlimmerboxProcess, WarningsAreShownAsTheCheckerShowsThemAndThePictureIsRendered)
{
    // A camera replaced, a colour out of range, two spheres in one place, a
    // stretched view: each alone sends glimmerbox to the checker.
    for (const std::string& extra :
         {std::string("camera { location <0, 1, -7> sky <0, 1, 0> look_at <0, 0.5, 0> }\n"),
          std::string("sphere { <0, 3, 0>, 0.5 pigment { color red 1.5 green 0 blue 0 } }\n"),
          std::string("sphere { <1.2, 0.6, 0.5>, 0.6 }\n"), std::string()}) {
        SCOPED_TRACE(extra);
        write("warned.scene", scene + extra);
        // The empty extra stands for the stretched view: the scene is unchanged, and a 2x1 plane
        // under a 16x12 picture, whose proportions are 4 to 3, is what draws the warning.
        const std::vector<std::string> view =
            extra.empty() ? std::vector<std::string>{"--view", "2x1"} : std::vector<std::string>{};
        std::vector<std::string> args = view;
        args.insert(args.end(), {"-a", "2", "-s", "16x12", "warned.scene", "-o", "warned.ppm"});
        const ProcessResult run = glimmerbox(args);
        std::vector<std::string> tracer = {"-x", "32", "-y", "24"};
        // These sizes repeat glimmerbox's view: 2 by 1 for the stretched case, otherwise a height
        // of 1 with the width left to follow from the picture.
        tracer.insert(tracer.end(), extra.empty() ? std::initializer_list<std::string>{"-w", "2", "-h", "1"}
                                                  : std::initializer_list<std::string>{"-h", "1"});
        const ProcessResult check = scenecheck(tracer, "warned.scene");
        ASSERT_EQ(check.status, 0);
        // Without this a scene that draws no warning would pass, since an empty text is the start
        // of any output.
        ASSERT_NE(check.err, "") << "the checker warns";
        EXPECT_EQ(run.status, 0);
        // The findings come first and unchanged, and what follows them must be the end line alone.
        EXPECT_EQ(run.err.substr(0, check.err.size()), check.err);
        EXPECT_TRUE(std::regex_match(run.err.substr(check.err.size()),
                                     endLine("warned.ppm", "16x12 pixels, 2x2 rays a pixel")))
            << run.err;
        // tracerPixels reads scene.txt, so the scene with the extra item has to be put there
        // before the pixels are compared.
        write("scene.txt", scene + extra);
        EXPECT_TRUE(ppmPixels(read("warned.ppm")) == shrunkPixels(tracerPixels(tracer), 16, 12, 2));
        // --quiet silences the warnings as well as the end line. The second run writes over
        // warned.ppm, which is allowed because it is an image by now.
        args.insert(args.begin(), "--quiet");
        EXPECT_EQ(glimmerbox(args).err, "");
    }
}

TEST_F(GlimmerboxProcess, AFatalErrorOfTheRenderIsShownAsTheCheckerShowsItAndWritesNothing)
{
    // The central ray of a 4 x 4 picture over a 2 x 2 view plane runs exactly
    // along +z to the wall at z = 10, whose offset hit point holds a light;
    // every other ray finds the wall lit, so the render meets it first.
    write("offset.scene", SceneWriter()
                              .camera({0, 0, 0}, {0, 0, 1})
                              .planePoint({0, 0, 10}, {0, 0, -1})
                              .light({0, 0, 10.0f - 0.001f})
                              .text());
    write("offset.png", oldPicture);
    // With n rays each way the grid is 4n by 4n and the central ray is number 2n in both
    // directions: column and row 2 for n = 1, and 4 for n = 2. The error is therefore reported in
    // rays, not in pixels of the picture.
    for (const int n : {1, 2}) {
        SCOPED_TRACE(n);
        const ProcessResult run =
            glimmerbox({"-a", std::to_string(n), "-s", "4x4", "--view", "2x2", "offset.scene"});
        const std::string large = std::to_string(4 * n);
        const ProcessResult check = scenecheck({"-x", large, "-y", large, "-w", "2", "-h", "2"}, "offset.scene");
        // Makes sure the checker stops at the intended ray, so that the equal outputs below are
        // about this error and not some other finding.
        ASSERT_NE(check.err.find("error: the tracer stops with \"0\" at column " + std::to_string(2 * n) + ", row " +
                                 std::to_string(2 * n)),
                  std::string::npos)
            << check.err;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, check.err);
        EXPECT_TRUE(read("offset.png") == oldPicture);
    }
}

TEST_F(GlimmerboxProcess, ThePicturesNameFollowsTheSceneAndStandardInputIsRead)
{
    // The text is the same as in scene.txt, so tracerPixels gives the picture to expect.
    write("room.scene", scene);
    const ProcessResult byName = glimmerbox({"-s", "40x30", "room.scene"});
    EXPECT_EQ(byName.status, 0) << byName.err;
    EXPECT_TRUE(std::regex_match(byName.err, endLine("room.png", "40x30 pixels")));
    EXPECT_TRUE(decodePNG(read("room.png")).pixels == tracerPixels({"-x", "40", "-y", "30", "-h", "1"}));

    const ProcessResult fromInput = glimmerbox({"-s", "40x30", "-", "-o", "piped.png"}, scene);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    // The files are compared whole, not just their pixels, so nothing in the PNG may depend on the
    // scene's name or on how it was read.
    EXPECT_TRUE(read("piped.png") == read("room.png"));

    const ProcessResult brokenInput = glimmerbox({"-", "-o", "piped.png"}, "sphere {");
    EXPECT_EQ(brokenInput.status, 1);
    // The input is 8 characters long, so its end is at column 9. The missing camera belongs to no
    // place in the text and is reported without a line, and both findings appear in one run.
    EXPECT_EQ(brokenInput.err, "<stdin>:1:9: error: expected '<' after '{' of the sphere, found end of input\n"
                               "<stdin>: error: no camera: the scene has no complete camera item\n");
}

TEST_F(GlimmerboxProcess, NeitherTheScenesOwnFileNorAFileThatIsNotAnImageIsReplaced)
{
    // A scene named like a picture, named again, through a link, or on
    // standard input, and notes that are not an image.
    write("scene.png", scene);
    write("notes.png", "not a picture\n");
    std::filesystem::create_symlink("scene.png", path("link.png"));
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> input;
        std::string err;
    };
    const std::string own = "it is the file the scene is read from\n";
    // The first row gives no -o, and the name made from scene.png is scene.png again. The next two
    // reach the same file by another spelling and through a link, so comparing names would not be
    // enough. Through the link the message gives the full path of the target. In the fourth row
    // the scene has no name at all, and only the open standard input leads to the file.
    for (const Case& c : std::vector<Case>{
             {{"scene.png"}, std::nullopt, "glimmerbox: Won't replace scene.png: " + own},
             {{"scene.png", "-o", "./scene.png"}, std::nullopt, "glimmerbox: Won't replace ./scene.png: " + own},
             {{"scene.png", "-o", "link.png"},
              std::nullopt,
              "glimmerbox: Won't replace " + std::filesystem::canonical(path("scene.png")).string() + ": " + own},
             {{"-", "-o", "scene.png"}, path("scene.png"), "glimmerbox: Won't replace scene.png: " + own},
             {{"scene.txt", "-o", "notes.png"}, std::nullopt,
              "glimmerbox: Won't replace notes.png: it is not a PPM or PNG image\n"}}) {
        SCOPED_TRACE(c.args.back());
        const ProcessResult run = glimmerbox(c.args, "", c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(read("scene.png") == scene);
        EXPECT_EQ(read("notes.png"), "not a picture\n");
        EXPECT_TRUE(std::filesystem::is_symlink(path("link.png")));
    }
    // An empty file and an image are pictures to replace.
    for (const std::string& old : {std::string(), oldPicture}) {
        // An old file is judged by what it holds: one without any bytes or with a PPM in it gives
        // way, and the new picture has 4 * 3 pixels of 3 bytes.
        write("old.ppm", old);
        EXPECT_EQ(glimmerbox({"--quiet", "-s", "4x3", "scene.txt", "-o", "old.ppm"}).status, 0);
        EXPECT_EQ(ppmPixels(read("old.ppm")).size(), 4u * 3 * 3);
    }
}

TEST_F(GlimmerboxProcess, APictureThroughALinkReplacesItsTargetOnceWholeAndKeepsTheLink)
{
    // The target lies in a directory of its own, so a temporary file left beside it would show in
    // the listing at the end.
    std::filesystem::create_directory(path("pictures"));
    write("pictures/real.png", oldPicture);
    std::filesystem::create_symlink("pictures/real.png", path("link.png"));
    write("broken.scene", "sphere {");
    // A failed run through the link must leave the target as it was, which is why it comes before
    // the run that succeeds.
    EXPECT_EQ(glimmerbox({"broken.scene", "-o", "link.png"}).status, 1);
    EXPECT_TRUE(read("pictures/real.png") == oldPicture);

    const ProcessResult run = glimmerbox({"-s", "8x6", "scene.txt", "-o", "link.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.png")));
    // The old picture was 1 pixel wide, so a width of 8 shows that the new one arrived in the
    // target and not in place of the link.
    EXPECT_EQ(decodePNG(read("pictures/real.png")).width, 8u);
    EXPECT_EQ(directoryEntries(path("pictures")), std::vector<std::string>{"real.png"});
}

TEST_F(GlimmerboxProcess, UsageErrorsAndWhatCannotBeRead)
{
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // Status 2 means that the command line is wrong or the scene cannot be read, and status 1 that
    // the picture cannot be written. In none of the rows may a file appear, or anything be printed
    // on standard output.
    for (const Case& c : std::vector<Case>{
             {{}, usageError("no scene given"), 2},
             {{"scene.txt", "out.png"},
              usageError("one scene at a time, not 'scene.txt' and 'out.png' (the picture's name goes after -o)"), 2},
             {{"--aa", "17", "scene.txt"}, usageError("--aa wants a whole number from 1 to 16, not '17'"), 2},
             {{"scene.txt", "-o", "out.jpg"}, usageError("the picture's name must end in .png or .ppm, not 'out.jpg'"), 2},
             {{"--frobnicate", "scene.txt"}, usageError("unknown option '--frobnicate'"), 2},
             {{"nowhere.scene"}, "glimmerbox: cannot read nowhere.scene: No such file or directory\n", 2},
             {{".", "-o", "out.png"}, "glimmerbox: cannot read .: Is a directory\n", 2},
             {{"scene.txt", "-o", "no/such/dir/out.png"}, "glimmerbox: cannot write the picture to 'no/such/dir/out.png'\n", 1},
         }) {
        SCOPED_TRACE(c.err);
        const std::vector<std::string> before = entries();
        const ProcessResult run = glimmerbox(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(entries(), before);
    }

    // 99 is out of range for --aa, yet help is given with status 0. Asked for, it goes to standard
    // output, unlike the usage errors.
    const ProcessResult help = glimmerbox({"--help", "--aa", "99"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, GlimmerOptions_help);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = glimmerbox({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("glimmerbox [0-9]+\\.[0-9]+\n")));
}

TEST_F(GlimmerboxProcess, TheProgressBarIsDrawnOnATerminalAlone)
{
    const std::vector<std::string> args = {"-s", "40x30", "scene.txt", "-o", "bar.png"};
    const ProcessResult onTerminal = glimmerboxOnTerminal(args);
    EXPECT_EQ(onTerminal.status, 0);
    // Drawn at once, redrawn in place, blanked before the end line.
    const std::string first = "\r[                              ]   0%  0:00 gone";
    // rfind with position 0 can match only at the very start, so the bar at 0% must be the first
    // thing written.
    ASSERT_EQ(onTerminal.err.rfind(first, 0), 0u) << onTerminal.err;
    // Blanking takes a return, one space for each character of the bar after its own return, and
    // another return, so that the end line starts in column 0 over a clean line.
    std::string blank = "\r";
    blank.append(first.size() - 1, ' ').append("\r");
    const size_t blanked = onTerminal.err.rfind(blank);
    ASSERT_NE(blanked, std::string::npos) << onTerminal.err;
    // The blanking text is one character longer than first: 1 + (size - 1) + 1. What comes after
    // its last occurrence must be the end line alone.
    const std::string rest = onTerminal.err.substr(blanked + first.size() + 1);
    EXPECT_TRUE(std::regex_match(rest, endLine("bar.png", "40x30 pixels"))) << rest;
    // The first newline is also the last character, so each redraw stayed on the same line.
    EXPECT_EQ(onTerminal.err.find('\n'), onTerminal.err.size() - 1) << "one line";

    const ProcessResult inFile = glimmerbox(args);
    EXPECT_TRUE(std::regex_match(inFile.err, endLine("bar.png", "40x30 pixels"))) << inFile.err;
    const ProcessResult quiet = glimmerboxOnTerminal({"--quiet", "-s", "40x30", "scene.txt", "-o", "bar.png"});
    EXPECT_EQ(quiet.err, "");
}

// Every ray meets 500 planes and looks for 500 lights past them: the render
// of four million rows is always still running when the signal comes.
TEST_F(GlimmerboxProcess, ARunEndedBySignalLeavesThePictureAndNoTemporaryFile)
{
    std::string endless = "camera { location <0, 0, 0> sky <0, 1, 0> look_at <0, 0, 1> }\n";
    // Planes stand one behind the other from z = 10 to 509, and the lights lie in a row at x =
    // -250 to 249, in front of them all.
    for (int i = 0; i < 500; i++)
        endless += "plane { <0, 0, 1>, " + std::to_string(10 + i) + " }\nlight_source { <" +
                   std::to_string(i - 250) + ", 3, 1> }\n";
    // A limit for a machine that hangs, not a time to wait: the loop ends as soon as the file
    // appears.
    const std::chrono::seconds patience(300);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        write("out.ppm", oldPicture);
        const std::vector<std::string> before = entries();
        ProcessOptions run;
        run.workingDirectory = directoryPath();
        RunningProcess glimmer(GLIMMERBOX_BIN, {"-s", "1x4000000", "-", "-o", "out.ppm"}, run);
        ASSERT_TRUE(glimmer.writeInput(endless));
        // The scene is read to the end of input, so the render cannot begin until this end is
        // closed.
        glimmer.closeInput();
        // The temporary file is made once the scene is read whole, named
        // after the program that writes it.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        // Lists the names that were not there before the start. It reads the directory anew at
        // each call, so the loop below can poll it.
        const auto made = [&] {
            std::vector<std::string> names;
            for (const std::string& name : entries())
                if (std::find(before.begin(), before.end(), name) == before.end())
                    names.push_back(name);
            return names;
        };
        // Three things end the wait: the file appears, the program ends early, or the time runs
        // out. The checks after it tell them apart.
        while (made().empty() && !glimmer.hasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<std::string> temporaries = made();
        // A wrong count is only recorded, so that the program still gets its signal and is waited
        // for.
        EXPECT_EQ(temporaries.size(), 1u);
        for (const std::string& name : temporaries)
            EXPECT_TRUE(name.starts_with(".glimmerbox-")) << name;
        glimmer.sendSignal(signal);
        const ProcessResult result = glimmer.wait(patience);
        // A run ended by a signal counts as 128 plus its number, as shells report it: SIGINT is 2,
        // which gives 130.
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(read("out.ppm") == oldPicture);
    }
}

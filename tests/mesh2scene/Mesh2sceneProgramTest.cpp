// mesh2scene as a program: its command line, its one-line refusals, what it
// writes where, and a framed model from file to picture through the tracer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/Bitmap.h"
#include "mesh2scene/MeshProgram.h"
#include "support/Pixels.h"
#include "support/Process.h"

namespace {

const char* const triangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Names in args resolve against directory. Messages quote a name as it was given, so the expected
// texts need no temporary path.
ProcessResult runIn(const TempDir& directory, const std::vector<std::string>& args)
{
    ProcessOptions options;
    options.workingDirectory = directory.path();
    return runProcess(MESH2SCENE_BIN, args, options);
}

// Taken from the program itself, so the test of wrong arguments follows a change in the help text
// without keeping a copy.
std::string usage()
{
    TempDir directory;
    return runIn(directory, {"--help"}).out;
}

// What a stream in memory received.
std::string contents(std::FILE* stream)
{
    // Besides going back to the start, this is what lets a stream that was just written be read: C
    // demands a repositioning between the two.
    std::rewind(stream);
    std::string text;
    // An int, because EOF lies outside the values of a byte; in a char, the byte 0xff could end
    // the loop early.
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

}  // namespace

TEST(Mesh2scene, HelpAndVersionGoToStandardOutput)
{
    TempDir directory;
    const ProcessResult help = runIn(directory, {"--help"});
    EXPECT_TRUE(help.out.starts_with("usage: mesh2scene [options] MODEL [-o OUT]\n")) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(runIn(directory, {"-h"}).out, help.out);

    const ProcessResult version = runIn(directory, {"--version"});
    // The prefix stops after the library's major version, so any 5.x passes.
    EXPECT_TRUE(version.out.starts_with("mesh2scene 1.0 (Open Asset Import Library 5.")) << version.out;
    EXPECT_EQ(version.status, 0);
}

TEST(Mesh2scene, WrongArgumentsEndWithTheUsageAndStatusTwo)
{
    // Each row pairs arguments with the message that follows the program's name. Neither a.obj nor
    // b.obj is created, so that row also shows the arguments being judged before a missing file is
    // reported. The value 1e999 overflows a double and nan is one that C's parsing accepts, yet
    // both are refused like plain text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no model file given"},
        {{"--bogus", "m.obj"}, "unknown option '--bogus'"},
        {{"a.obj", "b.obj"}, "one model file at most"},
        {{"m.obj", "-o"}, "-o needs a value"},
        {{"m.obj", "-o", "a", "-o", "b"}, "one -o at most"},
        {{"--color", "1,0", "m.obj"}, "--color takes R,G,B, not '1,0'"},
        {{"--color=2,0,0", "m.obj"}, "--color components lie from 0 to 1, not '2,0,0'"},
        {{"--color", "red,0,0", "m.obj"}, "--color takes a number, not 'red'"},
        {{"--diffuse", "1e999", "m.obj"}, "--diffuse takes a number, not '1e999'"},
        {{"--reflection", "nan", "m.obj"}, "--reflection takes a number, not 'nan'"},
        {{"--view", "side", "--frame", "m.obj"},
         "--view takes three-quarter, front, back, left, right, top or bottom, not 'side'"},
        {{"--floor", "m.obj"}, "--floor belongs to --frame"},
        {{"--view", "top", "m.obj"}, "--view belongs to --frame"},
        {{"--frame", "--floor", "--view", "bottom", "m.obj"}, "--floor would hide the model seen from --view bottom"},
        {{"--fit", "--keep", "m.obj"}, "--fit and --keep exclude each other"},
    };
    const std::string text = usage();
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        TempDir directory;
        // A readable model, so the arguments alone can be at fault.
        writeFile(directory.file("m.obj"), triangleObj);
        const ProcessResult result = runIn(directory, args);
        EXPECT_EQ(result.err, "mesh2scene: " + message + "\n" + text);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        // A refusal leaves no output behind: after "-o a -o b" neither a nor b exists.
        EXPECT_EQ(directoryEntries(directory.path()), std::vector<std::string>{"m.obj"});
    }
}

TEST(Mesh2scene, AModelThatCannotBeReadIsOneLineAndStatusOne)
{
    TempDir directory;
    writeFile(directory.file("empty.stl"), "");
    // Well formed, but its one element is a line, so there is no triangle to convert.
    writeFile(directory.file("lines.obj"), "v 0 0 0\nv 1 0 0\nl 1 2\n");
    // An output from an earlier run, which a failed conversion must leave as it was.
    writeFile(directory.file("out.scene"), "kept");
    for (const std::string model : {"missing.obj", "empty.stl", "lines.obj", "."}) {
        SCOPED_TRACE(model);
        const ProcessResult result = runIn(directory, {model, "-o", "out.scene"});
        EXPECT_TRUE(result.err.starts_with("mesh2scene: " + model + ": ")) << result.err;
        // The first newline is also the last character, so the message is exactly one line. On
        // empty output both sides would wrap to the same value; the prefix check above rules that
        // case out.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(readFile(directory.file("out.scene")), "kept");
    }
    EXPECT_EQ(runIn(directory, {"missing.obj"}).err, "mesh2scene: missing.obj: No such file or directory\n");
    // Nothing was added, so the failed runs left no temporary file either.
    EXPECT_EQ(directoryEntries(directory.path()), (std::vector<std::string>{"empty.stl", "lines.obj", "out.scene"}));
}

TEST(Mesh2scene, WritesToStandardOutputOrTheOutputAndCountsWhatItLeavesOut)
{
    TempDir directory;
    // The second triangle's corners lie on a line.
    writeFile(directory.file("m.obj"), std::string(triangleObj) + "v 0 2 0\nf 1 3 4\n");
    // Corner 4 is (0, 2, 0), so the face 1 3 4 joins (0, 0, 0), (0, 1, 0) and (0, 2, 0) and has no
    // area. It is missing from the closing count, and the notice about it goes to standard error,
    // which keeps the scene on standard output intact. Leaving a triangle out is no failure: the
    // status stays 0.
    const ProcessResult shown = runIn(directory, {"--keep", "m.obj"});
    EXPECT_EQ(shown.out,
              "// The triangles of m.obj, written by mesh2scene --keep m.obj\n"
              "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"
              "// 1 triangle\n");
    EXPECT_EQ(shown.err, "mesh2scene: m.obj: left out 1 triangle the tracer would stop on (degenerate once written)\n");
    EXPECT_EQ(shown.status, 0);

    writeFile(directory.file("out.scene"), "replaced");
    // Options may follow the model, and the scene's first line repeats the arguments in the order
    // given.
    const ProcessResult written = runIn(directory, {"m.obj", "--keep", "-o", "out.scene"});
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, shown.err);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(readFile(directory.file("out.scene")),
              "// The triangles of m.obj, written by mesh2scene m.obj --keep -o out.scene\n"
              "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"
              "// 1 triangle\n");

    // The model's own file, by its name or through a link, is never the output.
    std::filesystem::create_symlink("m.obj", directory.file("link.obj"));
    const std::string model = readFile(directory.file("m.obj"));
    // The second is another spelling and the third another directory entry for the same file, so
    // comparing names alone would let both through.
    for (const std::string output : {"m.obj", "./m.obj", "link.obj"}) {
        SCOPED_TRACE(output);
        const ProcessResult refused = runIn(directory, {"m.obj", "-o", output});
        EXPECT_EQ(refused.err, "mesh2scene: " + output + ": is the model itself; it is not replaced\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(readFile(directory.file("m.obj")), model);
    }

    const ProcessResult unwritable = runIn(directory, {"m.obj", "-o", "no/such/dir/out.scene"});
    EXPECT_EQ(unwritable.err, "mesh2scene: no/such/dir/out.scene: cannot be written: No such file or directory\n");
    EXPECT_EQ(unwritable.status, 1);
    // A device is written directly, and its failure comes with the last bytes.
    const ProcessResult full = runIn(directory, {"m.obj", "-o", "/dev/full"});
    EXPECT_EQ(full.err, "mesh2scene: /dev/full: cannot be written: No space left on device\n");
    EXPECT_EQ(full.status, 1);
}

TEST(Mesh2scene, AFramedModelRendersWithTheCommandLineItsFirstLinesGive)
{
    TempDir directory;
    writeFile(directory.file("red.mtl"), "newmtl red\nKd 0.9 0.2 0.1\n");
    // A box 2 wide, 1 high and 1 deep, as six quads. The material file is named without a
    // directory, so it must be found although the test itself runs elsewhere.
    writeFile(directory.file("box.obj"),
              "mtllib red.mtl\nusemtl red\n"
              "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 1\nv 2 0 1\nv 2 1 1\nv 0 1 1\n"
              "f 1 2 3 4\nf 5 6 7 8\nf 1 2 6 5\nf 4 3 7 8\nf 1 4 8 5\nf 2 3 7 6\n");
    const ProcessResult converted = runIn(directory, {"--frame", "--floor", "box.obj", "-o", "box.scene"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    const std::string scene = readFile(directory.file("box.scene"));
    // The suggested command writes box.png, while the run below asks for box.ppm because the test
    // reads PPM. The other arguments must stay the same in both places, or the test no longer
    // checks the advice the scene gives.
    const std::string command = "// A framed scene: render it with\n//   tracer -x 640 -y 480 -w 4 -h 3 -z 4 box.png < box.scene\n";
    ASSERT_TRUE(scene.starts_with(command)) << scene.substr(0, 200);

    ProcessOptions options;
    options.workingDirectory = directory.path();
    options.input = scene;
    const ProcessResult traced =
        runProcess(TRACER_BIN, {"-x", "640", "-y", "480", "-w", "4", "-h", "3", "-z", "4", "box.ppm"}, options);
    ASSERT_EQ(traced.status, 0) << traced.err;
    const Bitmap image = ppmBitmapOf(readFile(directory.file("box.ppm")));
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    // The box is the only red; the floor and the background are grey and blue.
    uint32_t red = 0, onBorder = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            const Color c = Bitmap_colorAt(image, x, y);
            // Red must lead both other channels by more than 40: (120, 70, 60) counts, (120, 90,
            // 60) does not. Comparing channels rather than testing for one colour lets shaded
            // faces count as well.
            if (c.red > c.green + 40 && c.red > c.blue + 40) {
                ++red;
                // The comparison adds 1 for a pixel in the outermost row or column and 0
                // elsewhere.
                onBorder += x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1;
            }
        }
    }
    Bitmap_delete(image);
    // A fifth of the picture is 61440 pixels. Together with the empty border below, this rejects a
    // box framed too small as well as one cut off at the edge.
    EXPECT_GT(red, 640u * 480 / 5);
    EXPECT_EQ(onBorder, 0u);
}

TEST(Mesh2scene, ShowsProgressOnATerminalOnly)
{
    TempDir directory;
    writeFile(directory.file("m.obj"), triangleObj);
    // The program runs inside the test's own process here, with no working directory set, so the
    // model needs its full path.
    const std::string model = directory.file("m.obj");
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        // Calling the program as a function lets the test claim that err is a terminal, though
        // both streams are ordinary temporary files.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        std::vector<std::string> args = {"mesh2scene", model};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay unchanged and alive until
        // the call returns. No null pointer ends argv, so the count passed with it marks its end.
        for (std::string& a : args)
            argv.push_back(a.data());
        EXPECT_EQ(MeshProgram_run(static_cast<int>(argv.size()), argv.data(), {out, err, terminal, 0}), 0);
        // The first line ends in a carriage return, so on a terminal the second is drawn over it;
        // the newline then leaves the cursor on a fresh line.
        EXPECT_EQ(contents(err), terminal ? "mesh2scene: " + model + ": 0% of the triangles written\r"
                                                "mesh2scene: " + model + ": 100% of the triangles written\n"
                                          : "");
        // The scene itself is written in both cases; the flag affects the progress lines.
        EXPECT_NE(contents(out).find("triangle {"), std::string::npos);
        std::fclose(out);
        std::fclose(err);
    }
}

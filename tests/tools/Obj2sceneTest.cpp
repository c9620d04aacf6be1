// tools/obj2scene.py as a process: what it makes of OBJ text, what it leaves
// out, how it refuses, and that the tracer reads what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

const std::string converter = std::string(SOURCE_DIR) + "/tools/obj2scene.py";
// The converter writes triangles but no view, so this line goes in front of its output before
// tracing.
const std::string camera = "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n";

// The mesh goes to standard input, which the converter reads when args names no file; its messages
// then call the input <stdin>.
ProcessResult runConverter(std::vector<std::string> args, const std::string& obj,
                           const std::string& workingDirectory = "")
{
    // The interpreter takes the script as its first argument, before the script's own.
    args.insert(args.begin(), converter);
    ProcessOptions options;
    options.input = obj;
    options.workingDirectory = workingDirectory;
    return runProcess(PYTHON3_BIN, args, options);
}

// The tracer on a scene of one pixel; what it reports is on standard error.
ProcessResult runTracerOn(const std::string& scene)
{
    // The image lands here and is not looked at; one pixel is enough, as the tests ask only
    // whether the scene is accepted.
    TempDir directory;
    ProcessOptions options;
    options.input = scene;
    options.workingDirectory = directory.path();
    return runProcess(TRACER_BIN, {"-x", "1", "-y", "1", "out.ppm"}, options);
}

// The first number counts the triangles written, the second the faces read. A face whose only
// triangle is left out still counts, which gives "0 triangles from 1 faces"; the words stay plural
// for 1.
std::string header(int triangles, int faces)
{
    return "// " + std::to_string(triangles) + " triangles from " + std::to_string(faces) +
           " faces, written by obj2scene.py\n";
}

// The corners run round the square, so 1 2 3 4 is a proper quad; a vertex that a test appends
// becomes number 5.
const std::string unitSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct ConversionCase {
    const char* what;
    std::vector<std::string> args;
    std::string obj;
    // Given by hand, since a face of n corners makes n - 2 triangles and the output alone does not
    // tell how they were grouped.
    int faces;
    std::string triangles;  // the output after its header line, one a line
};

}  // namespace

TEST(Obj2scene, ConvertsFacesAsFansWithEveryCornerForm)
{
    // The fitted case in numbers: the used vertices span x 1 to 5, y 2 to 4 and z 3 to 3.5, so the
    // centre is (3, 3, 3.25) and the longest side 4. The corner (1, 2, 3) becomes (-2, -1, -0.25)
    // / 4 = (-0.5, -0.25, -0.0625). In the case of negative indices the last face, 1 -2 -1, is
    // read after six vertices and so means 1 5 6.
    const std::vector<ConversionCase> cases = {
        {"a quad is two triangles from its first corner, v/vt/vn",
         {"--keep"},
         unitSquare + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1 4/1/1\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <1, 1, 0> }\n"
         "triangle { <0, 0, 0>, <1, 1, 0>, <0, 1, 0> }\n"},
        {"a pentagon is three, v//vn and v/vt",
         {"--keep"},
         unitSquare + "v 0.5 2 0\nvt 0 0\nvn 0 0 1\nf 1//1 2//1 3//1 5/1 4/1\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <1, 1, 0> }\n"
         "triangle { <0, 0, 0>, <1, 1, 0>, <0.5, 2, 0> }\n"
         "triangle { <0, 0, 0>, <0.5, 2, 0>, <0, 1, 0> }\n"},
        {"negative indices count back from the vertices read so far",
         {"--keep"},
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf -3 -2 -1\nf 1 -2 -1\n",
         3,
         "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"
         "triangle { <0, 0, 2>, <1, 0, 2>, <0, 1, 2> }\n"
         "triangle { <0, 0, 0>, <1, 0, 2>, <0, 1, 2> }\n"},
        {"comments, continued lines and statements without a surface",
         {"--keep"},
         "# a comment\nmtllib x.mtl\no thing\ng part\nusemtl red\ns 1\n"
         "v 0 0 0 # the origin\nv 1 0 0\nv 0 1 0 1\nl 1 2\np 3\nf 1 \\\n 2 3\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"},
        {"a byte-order mark and CR LF line ends",
         {"--keep"},
         "\xef\xbb\xbfv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n"},
        {"fitted: centred on the origin, the longest side 1, unused vertices ignored",
         {},
         "v 1 2 3\nv 5 2 3\nv 5 4 3.5\nv 1000 1000 1000\nf 1 2 3\n",
         1,
         "triangle { <-0.5, -0.25, -0.0625>, <0.5, -0.25, -0.0625>, <0.5, 0.25, 0.0625> }\n"},
        {"--flip-z negates z after the fit",
         {"--fit", "--flip-z"},
         "v 1 2 3\nv 5 2 3\nv 5 4 3.5\nf 1 2 3\n",
         1,
         "triangle { <-0.5, -0.25, 0.0625>, <0.5, -0.25, 0.0625>, <0.5, 0.25, -0.0625> }\n"},
        {"colour and finish",
         {"--keep", "--color", "1,0.5,0", "--diffuse=0.8", "--reflection", "0.25"},
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> pigment { color rgb <1, 0.5, 0> } "
         "finish { diffuse 0.8 reflection 0.25 } }\n"},
        {"a reflection alone keeps the tracer's diffuse",
         {"--keep", "--reflection", "0.5"},
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         1,
         "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> finish { reflection 0.5 } }\n"},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = runConverter(c.args, c.obj);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        // Each triangle takes one line, so the line ends give the header's first number.
        const auto lines = std::count(c.triangles.begin(), c.triangles.end(), '\n');
        EXPECT_EQ(result.out, header(static_cast<int>(lines), c.faces) + c.triangles);
        // What it writes is a scene the tracer reads whole.
        const ProcessResult traced = runTracerOn(camera + result.out);
        // The tracer's messages are shown on failure, as the status alone would not tell what it
        // refused.
        EXPECT_EQ(traced.status, 0) << traced.err;
    }
}

TEST(Obj2scene, WritesNumbersInTheFixedNotationOfTheLanguage)
{
    // The language's numbers have no exponent; nine significant digits are
    // kept, and anything smaller in magnitude than 1e-9 is 0.
    const ProcessResult result = runConverter(
        {"--keep"},
        "v 1e20 1e-10 -0.0\n"
        "v 1e20 0.33333333333 -0.000000001\n"
        "v 100000000000000000000.5 1.5e-9 2.5E+3\n"
        "f 1 2 3\n"
        "v 123456789.987 0 0\nv 123456789.987 1 0\nv 123456789.987 0 1\n"
        "f 4 5 6\n");
    // 1e20 is written out in full, and 1e-10 and -0.0 both become a plain 0. -0.000000001 is
    // exactly at the limit and stays. 0.33333333333 is cut to nine digits, and 123456789.987
    // rounds at the ninth digit to 123456790.
    EXPECT_EQ(result.out,
              header(2, 2) +
                  "triangle { <100000000000000000000, 0, 0>, "
                  "<100000000000000000000, 0.333333333, -0.000000001>, "
                  "<100000000000000000000, 0.0000000015, 2500> }\n"
                  "triangle { <123456790, 0, 0>, <123456790, 1, 0>, <123456790, 0, 1> }\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// The first pair turns on rounding near 1, where floats lie about 1.19e-7 apart: 1.00000006 is
// just over half a step and rounds up to the next float, 1.00000005 is just under and rounds to 1,
// so that two corners coincide.
TEST(Obj2scene, LeavesOutExactlyTheTrianglesTheTracerStopsOn)
{
    struct Case {
        const char* what;
        std::array<std::string, 3> corners;  // x y z as the OBJ file and the scene write them
        // Binds both programs: the converter must drop the triangle and the tracer must stop on
        // it, or neither.
        bool leftOut;
    };
    // Pairs on either side of the tracer's float arithmetic: corners that
    // coincide once rounded to float, a cross product whose squares
    // underflow, and one whose length overflows so that the normal is 0.
    const std::vector<Case> cases = {
        {"corners one float step apart", {"1 1 1", "1.00000006 1 1", "1 2 1"}, false},
        {"corners the same float", {"1 1 1", "1.00000005 1 1", "1 2 1"}, true},
        {"tiny edges", {"0 0 0", "0.000000003 0.000000001 0", "0.000000003 0.000000002 0"}, false},
        {"tiny, nearly parallel edges",
         {"0 0 0", "0.000000003 0.000000001 0", "0.0000000060000005 0.000000002 0"}, true},
        {"sides of 4e9", {"0 0 0", "4000000000 0 0", "0 4000000000 0"}, false},
        {"sides of 5e9", {"0 0 0", "5000000000 0 0", "0 5000000000 0"}, true},
    };
    // The other pairs in numbers: the tiny edges have a cross product of 3e-18, whose square 9e-36
    // a float still holds; for the nearly parallel ones it is about 5e-25, and the square
    // vanishes. Sides of 4e9 give 1.6e19, squared 2.56e38 and below the float limit of about
    // 3.4e38; sides of 5e9 give 6.25e38, which overflows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string obj;
        std::string triangle = "triangle {";
        for (const std::string& corner : c.corners) {
            // The corner texts have no exponent and at most nine significant digits, so with
            // --keep they come out as they went in and can be compared as text.
            obj += "v " + corner + "\n";
            std::string vector;
            for (char ch : corner)
                vector += ch == ' ' ? std::string(", ") : std::string(1, ch);
            // Before the first corner the text still ends in the brace; after that it ends in ">"
            // and a comma is due.
            triangle += (triangle.back() == '{' ? " <" : ", <") + vector + ">";
        }
        triangle += " }\n";
        const ProcessResult result = runConverter({"--keep"}, obj + "f 1 2 3\n");
        EXPECT_EQ(result.out, c.leftOut ? header(0, 1) : header(1, 1) + triangle);
        EXPECT_EQ(result.err,
                  c.leftOut ? "obj2scene.py: <stdin>: left out 1 degenerate triangle the tracer would stop on\n"
                            : "");
        // Leaving a triangle out is only reported; the conversion still succeeds, even with no
        // triangle left.
        EXPECT_EQ(result.status, 0);
        // The tracer agrees: it stops with "0" on exactly the ones left out.
        const ProcessResult traced = runTracerOn(camera + triangle);
        // The triangle built here is traced, not the converter's output, which lacks exactly the
        // ones in question.
        EXPECT_EQ(traced.status, c.leftOut ? 1 : 0);
        EXPECT_EQ(traced.err.ends_with("\n0 Aborting...\n"), c.leftOut) << traced.err;
    }
}

TEST(Obj2scene, RefusesAMalformedFileInOneLineWithStatusOne)
{
    struct Case {
        std::string obj;
        std::string message;  // after "obj2scene.py: "
    };
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // References look only backwards: "f 1 2 4" fails although a fourth vertex follows on the next
    // line. Numbering starts at 1, so 0 is refused, and -4 reaches past the first of three
    // vertices.
    const std::vector<Case> cases = {
        {"v 1 2\n", "<stdin>:1: a vertex needs three numbers"},
        {"v 1 2 x\n", "<stdin>:1: a coordinate is not a number: 'x'"},
        {"v 1 2 nan\n", "<stdin>:1: a coordinate is not a number: 'nan'"},
        {"v 1 2 1e999\n", "<stdin>:1: a coordinate is out of range: '1e999'"},
        {"vn\n", "<stdin>:1: 'vn' needs numbers"},
        {"f 1 2 3\n", "<stdin>:1: vertex 1 does not exist (0 so far)"},
        {triangle + "f 1 2\n", "<stdin>:4: a face needs at least three corners"},
        {triangle + "f 0 1 2\n", "<stdin>:4: vertex 0 does not exist (3 so far)"},
        {triangle + "f -4 1 2\n", "<stdin>:4: vertex -4 does not exist (3 so far)"},
        {triangle + "f 1 2 4\nv 0 0 1\n", "<stdin>:4: vertex 4 does not exist (3 so far)"},
        {triangle + "f 1.5 2 3\n", "<stdin>:4: vertex index is not a whole number: '1.5'"},
        {triangle + "f 1/1/1/1 2 3\n", "<stdin>:4: a face corner is v, v/vt, v//vn or v/vt/vn: '1/1/1/1'"},
        {triangle + "f 1/ 2 3\n", "<stdin>:4: a face corner is v, v/vt, v//vn or v/vt/vn: '1/'"},
        {triangle + "f 1/1 2/1 3/1\n", "<stdin>:4: texture coordinate 1 does not exist (0 so far)"},
        {triangle + "vn 0 0 1\nf 1//2 2//1 3//1\n", "<stdin>:5: normal 2 does not exist (1 so far)"},
        // A statement continued over lines is blamed on its first line.
        {"v 0 \\\n0\n", "<stdin>:1: a vertex needs three numbers"},
        {triangle, "<stdin>: no faces"},
        {"", "<stdin>: no faces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj);
        const ProcessResult result = runConverter({}, c.obj);
        EXPECT_EQ(result.err, "obj2scene.py: " + c.message + "\n");
        // Nothing of the scene may be written before the whole input has been found good.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }

    // 4e38 is a fine double but lies above the largest float, about 3.4e38. --keep matters here,
    // since fitting would scale the coordinate down. The message names the vertex, not a line.
    const ProcessResult tooLarge = runConverter({"--keep"}, "v 0 0 0\nv 4e38 0 0\nv 0 1 0\nf 1 2 3\n");
    EXPECT_EQ(tooLarge.err, "obj2scene.py: <stdin>: vertex 2 lies beyond the tracer's float range\n");
    EXPECT_EQ(tooLarge.out, "");
    EXPECT_EQ(tooLarge.status, 1);

    // With a file argument the messages carry its path in place of <stdin>.
    const ProcessResult missing = runConverter({"/nonexistent/mesh.obj"}, "");
    EXPECT_EQ(missing.err, "obj2scene.py: /nonexistent/mesh.obj: No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
}

// Three statuses are told apart: 0 for help, 2 for wrong arguments, and 1 for an input that cannot
// be used.
TEST(Obj2scene, HelpGoesToStandardOutputAndWrongArgumentsEndWithTheUsage)
{
    const ProcessResult help = runConverter({"--help"}, "");
    EXPECT_TRUE(help.out.starts_with("usage: obj2scene.py [options] [FILE.obj]\n")) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(runConverter({"-h"}, "").out, help.out);

    // A value may follow its option or be joined to it by "=". The lone "-" after --reflection is
    // taken as its value and refused as a number, not as an option. 1e999 has the form of a number
    // but is refused too, being beyond the range of a double.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-o", "out.scene"}, "unknown option '-o'"},
        {{"--color"}, "--color needs a value"},
        {{"--color", "1,0"}, "--color takes R,G,B, not '1,0'"},
        {{"--color=2,0,0"}, "--color components lie from 0 to 1, not '2,0,0'"},
        {{"--color", "red,0,0"}, "--color takes a number, not 'red'"},
        {{"--diffuse", "1e999"}, "--diffuse takes a number, not '1e999'"},
        {{"--reflection", "-"}, "--reflection takes a number, not '-'"},
        {{"a.obj", "b.obj"}, "one input file at most"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        TempDir directory;
        // The mesh is valid, so the arguments alone can cause the refusal.
        const ProcessResult result = runConverter(args, unitSquare + "f 1 2 3\n", directory.path());
        // The message comes first and the complete help text after it, here on standard error.
        EXPECT_EQ(result.err, "obj2scene.py: " + message + "\n" + help.out);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        // Nothing named by an argument is created.
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

TEST(Obj2scene, TheHouseExampleIsTheConvertedFixture)
{
    // examples/house.scene names the command that wrote its triangles; run it.
    const std::string example = readFile(std::string(SOURCE_DIR) + "/examples/house.scene");
    // The trailing space keeps the search to a command with arguments.
    const size_t command = example.find("tools/obj2scene.py ");
    ASSERT_NE(command, std::string::npos);
    std::vector<std::string> args;
    // The command runs to the end of its line in the example.
    const std::string line = example.substr(command, example.find('\n', command) - command);
    // Starts after the script's name, which runConverter supplies itself, and splits at single
    // spaces. The last argument ends at line.size(), which moves start one past it and ends the
    // loop.
    for (size_t start = line.find(' ') + 1; start <= line.size();) {
        // At the last argument find returns npos, which min turns into the end of the line.
        const size_t end = std::min(line.find(' ', start), line.size());
        args.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(args.back(), "tests/tools/house.obj");
    // The example names the fixture relative to the source directory; the full path lets the test
    // run from elsewhere.
    args.back() = std::string(SOURCE_DIR) + "/" + args.back();

    const ProcessResult result = runConverter(args, "");
    // The message repeats the path as it was passed, so the expected text uses the replaced
    // argument.
    EXPECT_EQ(result.err, "obj2scene.py: " + args.back() +
                              ": left out 1 degenerate triangle the tracer would stop on\n");
    EXPECT_EQ(result.status, 0);
    // 2 pentagons and 10 quads make 26 triangles; the sliver goes.
    ASSERT_TRUE(result.out.starts_with(header(26, 13))) << result.out;
    // Compared from the header to the end of the example, so nothing may follow the triangles
    // there; whatever the scene needs besides stands before the header.
    EXPECT_EQ(example.substr(example.find(header(26, 13))), result.out);

    // Traced without the extra camera line, as the example has to be a complete scene by itself.
    const ProcessResult traced = runTracerOn(example);
    EXPECT_EQ(traced.status, 0) << traced.err;
}

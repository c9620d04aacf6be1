// scenecheck as a program: one broken scene per diagnostic with its exact
// place, message and status, a clean scene's summary, and the usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenecheck/ImageMaps.h"
#include "support/Process.h"

namespace {

// A camera on the -z axis looking at the origin and a light beside it.
const std::string base =
    "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
    "light_source { <0, 5, -5> }\n";

// Expected in full after the messages for an unknown option, a missing argument and a second scene
// file, so a change to the program's options or wording has to be made here too. The rows for
// scene files that cannot be read expect one line without it.
const std::string usage =
    "usage: scenecheck [-q] [-t] [-r reflectionDepth] [-z zoom] [-x xpix] [-y ypix] [-w width]\n"
    "                  [-h height] [scene-file]\n"
    "Checks the scene file, or standard input, as tracer with the same options would read it.\n";

// Runs scenecheck in a fresh directory holding globe.ppm (raw), checker.ppm
// (plain) and bad.ppm (no PPM file), with scene on standard input.
ProcessResult runScenecheck(const std::string& scene, const std::vector<std::string>& options = {},
                            const std::string& fileName = "")
{
    // A directory of its own for each run keeps one run's files from being found by another. It
    // must stay in scope until runProcess returns, as the program works inside it.
    TempDir directory;
    // The scenes name these maps without a path. missing.ppm, which one row of the table asks for,
    // is not among them, so opening it fails.
    writeImageMaps(directory);
    ProcessOptions run;
    // Relative names resolve here, both the ppm names in the scene and fileName. The diagnostics
    // can then show a bare name such as broken.scene, which stays the same whatever the temporary
    // directory is called.
    run.workingDirectory = directory.path();
    std::vector<std::string> args = options;
    // An empty name means standard input, and the diagnostics then begin with <stdin>. With a
    // name, the scene goes into a file and run.input is left unset.
    if (fileName.empty()) {
        run.input = scene;
    } else {
        writeFile(directory.file(fileName), scene);
        // The file name goes last, behind the options and their values, so it cannot end up
        // between an option and its argument.
        args.push_back(fileName);
    }
    return runProcess(SCENECHECK_BIN, args, run);
}

// One row of the table: a scene, the options to run it with, and what must come back. The rows
// pass no file name, so each scene arrives on standard input. To test a new diagnostic, add a row;
// the test body stays as it is.
struct Diagnosis {
    // Used only when a failure is printed. The suite is instantiated without a name generator, so
    // gtest numbers the tests from 0 in table order, and a row put in the middle shifts the
    // numbers of those after it.
    const char* name;
    std::string scene;
    // Empty in most rows, which leaves the program at its default picture size and view.
    std::vector<std::string> options;
    std::string diagnostics;  // standard error, whole
    // Is 1 when the diagnostics hold an error, even beside a warning, and 0 when they hold
    // warnings alone or nothing.
    int status;
};

// gtest finds this overload through the namespace of Diagnosis, so it has to stand in the same
// one. Without it, a failing row would be shown as the raw bytes of the struct.
void PrintTo(const Diagnosis& diagnosis, std::ostream* os) { *os << diagnosis.name; }

// TEST_P needs a class derived from TestWithParam to hand it the row; there is no set-up to share,
// so the body is empty.
class Diagnoses : public testing::TestWithParam<Diagnosis> {};

TEST_P(Diagnoses, NameThePlaceAndTheFaultExactly)
{
    const Diagnosis& diagnosis = GetParam();
    const ProcessResult result = runScenecheck(diagnosis.scene, diagnosis.options);
    // Compares the whole of standard error, so one warning too many fails as surely as a missing
    // one, and the order of the lines counts. A row's scene must therefore raise nothing beyond
    // what it expects; base helps by supplying a camera and a light.
    EXPECT_EQ(result.err, diagnosis.diagnostics);
    EXPECT_EQ(result.status, diagnosis.status);
    // Searches for the start of the summary only, since the counts change from row to row. The
    // summary goes to standard output, apart from the diagnostics;
    // ACleanSceneGivesStatusZeroAndItsSummary checks its full text.
    EXPECT_NE(result.out.find("objects: "), std::string::npos) << "the summary comes after errors too";
}

// Ten bytes longer than what a diagnostic quotes: the row that uses it expects 40 of them, then
// the closing quote and three dots to show the cut.
const std::string longName(50, 'a');

INSTANTIATE_TEST_SUITE_P(
    Scenecheck, Diagnoses,
    testing::Values(
        Diagnosis{"SyntaxErrorAfterAnOperand", base + "sphere { <0, 0, 0> pigment { color rgb <1, 0, 0> } }\n", {},
                  "<stdin>:3:20: error: expected ',' after the sphere's centre, found 'pigment'\n", 1},
        Diagnosis{"SyntaxErrorInsideAVector", base + "light_source { <1, 2 3> }\n", {},
                  "<stdin>:3:22: error: expected ',' after the y of the light's position, found '3'\n", 1},
        Diagnosis{"SyntaxErrorAmongOptionalClauses", base + "sphere { <0, 0, 0>, 1", {},
                  "<stdin>:3:22: error: expected '}', 'pigment', 'finish' or 'pole' after the sphere's radius, "
                  "found end of input\n",
                  1},
        Diagnosis{"SyntaxErrorAtAClauseOutOfOrder", base + "sphere { <0, 0, 0>, 1 finish { reflection 1 diffuse 1 } }\n",
                  {}, "<stdin>:3:45: error: expected '}' after the reflection, found 'diffuse'\n", 1},
        Diagnosis{"SyntaxErrorAtAMultiLineString",
                  base + "sphere { <0, 0, 0>, 1 pigment { image_map { \"a\nb\" } } }\n", {},
                  "<stdin>:3:45: error: expected 'ppm' after '{' of the image map, found '\"a\\x0ab\"' "
                  "(the tracer names line 4)\n",
                  1},
        Diagnosis{"SyntaxErrorAtALongTokenCutTo40Bytes", base + "plane { <0, 1, 0>, 0 }\n" + longName + "\n", {},
                  "<stdin>:4:1: error: expected an item or end of input after the plane, found '" +
                      std::string(40, 'a') + "'...\n",
                  1},
        Diagnosis{"SyntaxErrorAtAnUnprintableByte", base + "\xe9\n", {},
                  "<stdin>:3:1: error: expected an item or end of input after the light, found '\\xe9'\n", 1},
        Diagnosis{"HintForAnExponent", base + "sphere { <0, 0, 0>, 1.5e-2 }\n", {},
                  "<stdin>:3:24: error: expected '}', 'pigment', 'finish' or 'pole' after the sphere's radius, found "
                  "'e'; numbers have no exponent: write 1.5e-2 as 0.015\n",
                  1},
        Diagnosis{"HintForALeadingPoint", base + "sphere { <.5, 0, -.25>, 1 }\n", {},
                  "<stdin>:3:11: error: expected a number after '<' of the sphere's centre, found '.'; a number starts "
                  "with a digit: write .5 as 0.5\n",
                  1},
        Diagnosis{"HintForAMinusAndALeadingPoint", base + "sphere { <-.25, 0, 0>, 1 }\n", {},
                  "<stdin>:3:11: error: expected a number after '<' of the sphere's centre, found '-'; a number starts "
                  "with a digit: write -.25 as -0.25\n",
                  1},
        Diagnosis{"HintForATrailingPoint", base + "sphere { <0, 0, 0>, 2. }\n", {},
                  "<stdin>:3:22: error: expected '}', 'pigment', 'finish' or 'pole' after the sphere's radius, found "
                  "'.'; a number ends with a digit: write 2. as 2\n",
                  1},
        Diagnosis{"HintForAPlusSign", base + "sphere { <0, 0, 0>, +2 }\n", {},
                  "<stdin>:3:21: error: expected a number after ',' of the sphere, found '+'; numbers take no '+': "
                  "write +2 as 2\n",
                  1},
        Diagnosis{"HintForABlockComment", base + "/* a ball */ sphere { <0, 0, 0>, 1 }\n", {},
                  "<stdin>:3:1: error: expected an item or end of input after the light, found '/'; comments run from "
                  "// to the end of the line: there are no /* */ comments\n",
                  1},
        // The parse stops at the mark, before the camera: no second error.
        Diagnosis{"HintForAByteOrderMark", "\xef\xbb\xbf" + base, {},
                  "<stdin>:1:1: error: expected an item, found '\\xef'; the text starts with a UTF-8 byte-order mark, "
                  "which the scene language does not allow: save the file without one\n",
                  1},
        Diagnosis{"HintForAStringNeverClosed",
                  base + "sphere { <0, 0, 0>, 1 pigment { image_map { ppm \"globe.ppm } } }\n", {},
                  "<stdin>:3:49: error: expected a string after 'ppm', found '\"'; this '\"' opens a string that is "
                  "never closed\n",
                  1},
        Diagnosis{"HintForAStringClosedLinesLater",
                  base + "sphere { <0, 0, 0>, 1 pigment { image_map { ppm \"globe.ppm } } }\n"
                         "sphere { <2, 0, 0>, 1 pigment { image_map { ppm \"globe.ppm\" } } }\n",
                  {},
                  "<stdin>:4:50: error: expected '}' after the image map's file name, found 'globe'; the string at line "
                  "3, column 49 runs over 2 lines to here: is its closing '\"' missing?\n",
                  1},
        Diagnosis{"EmptyScene", "", {},
                  "<stdin>:1:1: error: expected an item, found end of input\n"
                  "<stdin>: error: no camera: the scene has no complete camera item\n",
                  1},
        Diagnosis{"ImageMapThatCannotBeOpened",
                  base + "sphere { <0, 0, 0>, 1 pigment { image_map { ppm \"missing.ppm\" } } }\n", {},
                  "<stdin>:3:49: error: cannot open image map 'missing.ppm': Can't open PPM-file for input "
                  "(No such file or directory)\n",
                  1},
        Diagnosis{"ImageMapThatCannotBeRead",
                  base + "sphere { <0, 0, 0>, 1 pigment { image_map { ppm \"bad.ppm\" } } }\n", {},
                  "<stdin>:3:49: error: cannot read image map 'bad.ppm': Not a PPM file\n", 1},
        Diagnosis{"ZeroNormal", base + "plane { <0, 0, 0>, 1 }\n", {},
                  "<stdin>:3:9: error: the plane's normal is a zero vector\n", 1},
        Diagnosis{"ZeroNormalThroughAPoint", base + "plane_point { <0, 0, 0>, <0, 0, 0> }\n", {},
                  "<stdin>:3:26: error: the plane's normal is a zero vector\n", 1},
        Diagnosis{"DegenerateTriangle", base + "triangle { <0, 0, 0>, <1, 1, 1>, <2, 2, 2> }\n", {},
                  "<stdin>:3:1: error: degenerate triangle: its corners lie on one line\n", 1},
        Diagnosis{"DegenerateTriangleFromEdges", base + "triangle_point { <0, 0, 0>, <1, 0, 0>, <2, 0, 0> }\n", {},
                  "<stdin>:3:1: error: degenerate triangle: its edges are zero or parallel\n", 1},
        Diagnosis{"ZeroPole", base + "sphere { <0, 0, 0>, 1 pole <0, 0, 0> equator <1, 0, 0> }\n", {},
                  "<stdin>:3:28: error: the sphere's pole is a zero vector\n", 1},
        Diagnosis{"ZeroEquator", base + "sphere { <0, 0, 0>, 1 pole <0, 1, 0> equator <0, 0, 0> }\n", {},
                  "<stdin>:3:46: error: the sphere's equator is a zero vector\n", 1},
        Diagnosis{"NoCamera", "light_source { <0, 5, -5> }\n", {},
                  "<stdin>: error: no camera: the scene has no complete camera item\n", 1},
        Diagnosis{"CameraLookingNowhere", "camera { location <1, 1, 1> sky <0, 1, 0> look_at <1, 1, 1> }\n", {},
                  "<stdin>:1:51: error: the camera looks nowhere: its look_at is its location\n", 1},
        Diagnosis{"CameraLookingAlongItsSky", "camera { location <0, 0, -5> sky <0, 0, 2> look_at <0, 0, 0> }\n", {},
                  "<stdin>:1:34: error: the camera looks along its sky: the sky is zero or parallel to the line of "
                  "sight\n",
                  1},
        Diagnosis{"RefusedReflectionDepth", base, {"-r", "-1"},
                  "<stdin>: error: the tracer refuses these options: reflectionDepth must be from 0 to 10000000\n", 1},
        Diagnosis{"RefusedPixelCount", base, {"-x", "0"},
                  "<stdin>: error: the tracer refuses these options: xpix must be from 1 to 2147483647\n", 1},
        Diagnosis{"RefusedDerivation", base, {"-w", "4", "-h", "0", "-y", "3"},
                  "<stdin>: error: the tracer refuses these options: Can't calculate xpix: division by zero\n", 1},
        Diagnosis{"ImageMapOnAPlane", base + "plane { <0, 1, 0>, 0 pigment { image_map { ppm \"globe.ppm\" } } }\n",
                  {},
                  "<stdin>:3:48: warning: image map 'globe.ppm' on a plane: a plane has no image coordinates and "
                  "shows plain grey\n",
                  0},
        Diagnosis{"ColorComponentsOutsideTheUnitRange",
                  base + "background { color red 1.5 green 0 blue -0.25 }\n"
                         "sphere { <0, 0, 0>, 1 pigment { color rgb <2, 0.5, 0> } }\n",
                  {},
                  "<stdin>:3:24: warning: colour component 1.5 lies outside 0..1 and is clamped to 1\n"
                  "<stdin>:3:41: warning: colour component -0.25 lies outside 0..1 and is clamped to 0\n"
                  "<stdin>:4:43: warning: colour component 2 lies outside 0..1 and is clamped to 1\n",
                  0},
        Diagnosis{"LaterCameraAndBackground",
                  base + "background { color rgb <0, 0, 1> }\n"
                         "camera { location <0, 0, -6> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                         "background { color rgb <0, 1, 0> }\n",
                  {},
                  "<stdin>:4:1: warning: this camera replaces the camera at line 1\n"
                  "<stdin>:5:1: warning: this background replaces the background at line 3\n",
                  0},
        Diagnosis{"EveryBoundedObjectBehindTheCamera", base + "sphere { <0, 0, -10>, 1 }\nplane { <0, 1, 0>, 0 }\n", {},
                  "<stdin>:1:1: warning: every bounded object lies behind the camera, where no primary ray goes\n", 0},
        Diagnosis{"EveryLightBehindTheCameraAndShutOut",
                  "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                  "light_source { <0, 5, -10> }\nlight_source { <3, 0, -5.5> }\n"
                  "plane { <0, 0, 1>, -5.2 }\nsphere { <0, 0, 0>, 1 }\n",
                  {},
                  "<stdin>:1:1: warning: every light lies behind the camera, and no light reaches any surface the "
                  "camera sees: all of them are in shadow\n",
                  0},
        Diagnosis{"NoLightReachesWhatTheCameraSees",
                  "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                  "light_source { <0, 5, 0> }\nplane_point { <0, 3, 0>, <0, 1, 0> }\nsphere { <0, 0, 0>, 1 }\n",
                  {}, "<stdin>:1:1: warning: no light reaches any surface the camera sees: all of them are in shadow\n",
                  0},
        Diagnosis{"NoLightSource", "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                                   "sphere { <0, 0, 0>, 1 }\n",
                  {},
                  "<stdin>: warning: the scene has no light source: every surface is black but for the background "
                  "that mirrors show (-q lights each surface from the eye instead)\n",
                  0},
        Diagnosis{"NoLightSourceInQuickMode",
                  "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\nsphere { <0, 0, 0>, 1 }\n",
                  {"-q"}, "", 0},
        // The sphere is all there is to see, and stays black.
        Diagnosis{"NegativeRadius", base + "sphere { <0, 0, 0>, -1.5 }\n", {},
                  "<stdin>:3:21: warning: the sphere's radius -1.5 is negative: it is drawn as large as with radius "
                  "1.5, but its surface faces inwards, so lights outside it leave it black (-q shows it as usual)\n"
                  "<stdin>:1:1: warning: no light reaches any surface the camera sees: all of them are in shadow\n",
                  0},
        Diagnosis{"PlaneNumberThatCannotMoveIt",
                  "camera { location <1, 2, -5> sky <0, 1, 0> look_at <0, 0, 0> }\nlight_source { <2, 5, -5> }\n"
                  "plane { <0, 2, 0>, -1 }\nplane { <0, 2, 1>, 9 }\nplane { <1, 0, 0>, 0 }\n",
                  {},
                  "<stdin>:3:20: warning: the number -1 does not move this plane: it is the z of a point on the plane, "
                  "and the normal has no z component, so the plane passes through the origin; plane_point { "
                  "<0, -1, 0>, <0, 2, 0> } is the plane -1 along the normal\n",
                  0},
        Diagnosis{"ZoomZeroPutsAPixelAtTheEye", base, {"-z", "0"},
                  "<stdin>:1:1: error: the tracer stops with \"0\" at column 120, row 120: the corner of that pixel "
                  "on the view plane, -z 0 from the eye, lies at the camera's location, so its ray has no direction\n",
                  1},
        Diagnosis{"LightAtAnOffsetPoint",
                  "camera { location <0, 3, 0> sky <0, 0, 1> look_at <0, 0, 0> }\n"
                  "plane { <0, 1, 0>, 0 }\nlight_source { <0, 0.001, 0> }\n",
                  {"-x", "4", "-y", "4"},
                  "<stdin>:3:1: error: the tracer stops with \"0\" at column 2, row 2: its ray hits the plane at line 2 "
                  "where this light stands exactly 0.001 off the surface, so the shadow ray to the light has no "
                  "direction\n",
                  1},
        Diagnosis{"QuickEyeAtAnOffsetPoint",
                  "camera { location <0, 0.001, 0> sky <0, 0, 1> look_at <0, 0, 0> }\nplane { <0, 1, 0>, 0 }\n",
                  {"-q", "-x", "4", "-y", "4"},
                  "<stdin>:1:1: error: the tracer stops with \"0\" at column 2, row 2: with -q its ray hits the plane at "
                  "line 2 where the eye stands exactly 0.001 off the surface, so the light from the eye has no "
                  "direction\n",
                  1},
        Diagnosis{"MirroredDirectionOfLengthZero",
                  "camera { location <0, 0, -1> sky <1, 1, 0> look_at <0, 0, 0> }\n"
                  "light_source { <0, 0, -2> }\nsphere { <1, 0, 0>, 1 }\nsphere { <1, 0, 0>, 9705459070891 }\n",
                  {},
                  "<stdin>:2:1: warning: the light lies inside the sphere at line 4, which shuts it in\n"
                  "<stdin>:4:1: error: the tracer stops with \"0\" at column 47, row 0: its ray, reflected 2 times, hits "
                  "this sphere where its mirrored direction has length 0\n",
                  1},
        Diagnosis{"PictureTooLargeForMemory", base, {"-x", "2147483647", "-y", "2147483647"},
                  "<stdin>: error: the picture of 2147483647 x 2147483647 pixels does not fit in memory: Out of memory "
                  "when creating bitmap data\n",
                  1},
        Diagnosis{"LightInsideASphere", base + "sphere { <0, 5, -5>, 1 }\n", {},
                  "<stdin>:2:1: warning: the light lies inside the sphere at line 3, which shuts it in\n", 0},
        Diagnosis{"StretchedPixels", base, {"-x", "320", "-y", "240"},
                  "<stdin>: warning: the view plane is 1 x 1 but the image 320 x 240 pixels: each pixel is 0.75 "
                  "times as wide as it is high\n",
                  0},
        Diagnosis{"ObjectsInTheSamePlace", base + "sphere { <0, 0, 0>, 1 }\nsphere { <0, 0, 0>, 1 finish { } }\n", {},
                  "<stdin>:4:1: warning: the sphere lies in the exact same place as the sphere at line 3\n", 0}));

TEST(Scenecheck, ACleanSceneGivesStatusZeroAndItsSummary)
{
    // The options keep the pixels square, 4/320 = 3/240 = 0.0125, so the warning that
    // StretchedPixels expects does not come up. Together with the light in base, the added one
    // makes the 2 in the summary. No two objects share a place, and each clause is well formed, so
    // nothing else is reported.
    const ProcessResult result = runScenecheck(
        base + "light_source { <5, 5, -5> }\n"
               "sphere { <0, 0, 0>, 1 pigment { image_map { ppm \"checker.ppm\" } } }\n"
               "triangle { <-1, 0, 1>, <1, 0, 1>, <0, 2, 1> }\n"
               "plane_point { <0, -1, 0>, <0, 1, 0> }\n",
        {"-x", "320", "-y", "240", "-w", "4", "-h", "3", "-z", "2"});
    EXPECT_EQ(result.err, "") << "no pixel lines from the plain image map either";
    EXPECT_EQ(result.status, 0);
    // The view frame follows from the options: the camera stands at z = -5 looking along +z, and
    // -z 2 puts the view plane at z = -3. Half of the width 4 and half of the height 3 give the
    // corner <-2, 1.5, -3>. The bounds cover the sphere and the triangle, with a small margin; the
    // triangle's top corner at y = 2 sets the upper y. The plane counts as an object but does not
    // widen the box.
    EXPECT_EQ(result.out,
              "objects: 3 (1 sphere, 1 plane, 1 triangle)\n"
              "lights: 2\n"
              "image maps: 1\n"
              "bounds: <-1.0100001, -1.0100001, -1.0100001> to <1.0100001, 2.0000505, 1.0100001>\n"
              "camera: location <0, 0, -5>, look_at <0, 0, 0>, sky <0, 1, 0>\n"
              "view frame: corner <-2, 1.5, -3>, right <1, 0, 0>, down <0, -1, 0>\n");
}

TEST(Scenecheck, NamesTheSceneFileInItsDiagnostics)
{
    // The zero normal is there to force a diagnostic, since a clean scene would print no name at
    // all. Passing a third argument makes runScenecheck write the scene to that file and name it
    // on the command line.
    const ProcessResult result = runScenecheck(base + "plane { <0, 0, 0>, 1 }\n", {}, "broken.scene");
    // The name appears as it was given, in the spot where <stdin> stands for piped scenes. Column
    // 9 is the '<' of the normal, after the 8 characters of "plane { ".
    EXPECT_EQ(result.err, "broken.scene:3:9: error: the plane's normal is a zero vector\n");
    EXPECT_EQ(result.status, 1);
}

// As glimmerbox takes it; a file of that name is ./-.
TEST(Scenecheck, ADashIsStandardInput)
{
    TempDir directory;
    // A decoy: this file holds a scene without faults, while standard input holds one with a zero
    // normal. The two give different output, so each result below tells which of them was read.
    writeFile(directory.file("-"), base);
    ProcessOptions run;
    run.workingDirectory = directory.path();
    // Set once and used for all three runs, so only the argument differs between them.
    run.input = base + "plane { <0, 0, 0>, 1 }\n";
    const ProcessResult piped = runProcess(SCENECHECK_BIN, {"-"}, run);
    // The error can only come from standard input; had the file been opened, standard error would
    // be empty.
    EXPECT_EQ(piped.err, "<stdin>:3:9: error: the plane's normal is a zero vector\n");
    EXPECT_EQ(piped.status, 1);
    // Checks that a dash and no argument at all lead to the same summary for the same input.
    EXPECT_EQ(piped.out, runProcess(SCENECHECK_BIN, {}, run).out);

    // The faulty scene is still on standard input here, so an empty standard error shows that the
    // file was read instead. The path prefix is what keeps the name from being taken as a dash.
    const ProcessResult named = runProcess(SCENECHECK_BIN, {"./-"}, run);
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.status, 0);
}

// One command line that scenecheck must turn down. There is no field for the status, because every
// row ends with 2, and none for a scene, because the test gives all of them the same one.
struct UsageError {
    const char* name;
    // Everything after the program's name, in order; an option and its value would be two entries.
    std::vector<std::string> args;
    // The whole of standard error, with the usage text where it is expected.
    std::string diagnostics;
};

// Shows the row's name in a failure, as the overload for Diagnosis does.
void PrintTo(const UsageError& error, std::ostream* os) { *os << error.name; }

// Kept apart from Diagnoses because the two demand opposite things: there the summary must follow
// even after errors, here standard output must stay empty.
class UsageErrors : public testing::TestWithParam<UsageError> {};

TEST_P(UsageErrors, EndWithStatusTwoAndNoSummary)
{
    ProcessOptions options;
    // A valid scene is on offer, so a refusal can only be due to the arguments. If the program
    // carried on regardless, its summary would turn up in result.out and fail the test.
    options.input = base;
    const ProcessResult result = runProcess(SCENECHECK_BIN, GetParam().args, options);
    EXPECT_EQ(result.err, GetParam().diagnostics);
    EXPECT_EQ(result.out, "");
    // Status 2 means that no scene could be checked, which lets a caller tell it from 1, a scene
    // that was read and has errors.
    EXPECT_EQ(result.status, 2);
}

// The first two messages are worded by getopt as glibc prints them and begin with the path the
// program was started by, hence SCENECHECK_BIN. The others are the program's own and begin with
// plain scenecheck. On Linux a directory can be opened for reading and gives "Is a directory" only
// once it is read, so the last row covers a failure that comes later than that of a file that does
// not exist.
INSTANTIATE_TEST_SUITE_P(
    Scenecheck, UsageErrors,
    testing::Values(UsageError{"UnknownOption", {"-k"}, std::string(SCENECHECK_BIN) + ": invalid option -- 'k'\n" + usage},
                    UsageError{"MissingArgument", {"-x"},
                               std::string(SCENECHECK_BIN) + ": option requires an argument -- 'x'\n" + usage},
                    UsageError{"TwoSceneFiles", {"a.scene", "b.scene"}, "scenecheck: more than one scene file\n" + usage},
                    UsageError{"UnreadableSceneFile", {"/nonexistent/scene"},
                               "scenecheck: cannot read /nonexistent/scene: No such file or directory\n"},
                    UsageError{"DirectoryAsSceneFile", {"/"}, "scenecheck: cannot read /: Is a directory\n"}));

TEST(Scenecheck, StandardInputThatCannotBeReadIsStatusTwo)
{
    ProcessOptions options;
    // Starts the program with no standard input at all, so reading it fails with EBADF, whose text
    // the message ends in. An empty input is a different case: the row EmptyScene expects a syntax
    // error and status 1 for it.
    options.closeStdin = true;
    const ProcessResult result = runProcess(SCENECHECK_BIN, {}, options);
    // Names standard input in words, where diagnostics about a scene's text write <stdin>. The
    // usage text does not follow, as the command line itself was in order.
    EXPECT_EQ(result.err, "scenecheck: cannot read standard input: Bad file descriptor\n");
    // The same status as for a scene file that cannot be read, so both ways of giving a scene fail
    // alike.
    EXPECT_EQ(result.status, 2);
}

}  // namespace

// glimmerbox's command line as read: the settings each form gives, the view
// plane each view option makes, the picture's default name and format, and
// every refusal's message.
#include "glimmerbox/GlimmerOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/Arguments.h"

namespace {

// An argument list GlimmerOptions_read refuses leaves here as a UsageError, which fails a test
// that expects settings and which refusalOf turns into text. The argv handed over belongs to the
// local Arguments object, so the tests look only at the GlimmerOptions returned.
GlimmerOptions readOptions(const std::vector<std::string>& args)
{
    Arguments arguments("glimmerbox", args);
    return GlimmerOptions_read(arguments.argc(), arguments.argv());
}

// Gives the message of the UsageError, or an empty string when the arguments are accepted. As each
// expected message has text in it, a refusal that fails to come shows up as a mismatch. An
// exception of another type is not caught and fails the test.
std::string refusalOf(const std::vector<std::string>& args)
{
    try {
        readOptions(args);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(GlimmerOptions, ASceneAloneRendersTheDefaultPicture)
{
    const GlimmerOptions o = readOptions({"scenes/room.scene"});
    EXPECT_EQ(o.request, GlimmerOptions::RENDER);
    EXPECT_EQ(o.scenePath, "scenes/room.scene");
    // With no -o the picture goes beside its scene: the directory stays and .scene gives way to
    // .png.
    EXPECT_EQ(o.outputPath, "scenes/room.png");
    EXPECT_EQ(o.format, PictureFormat::PNG);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 480);
    // tracer's derived width for -h 1 -x 640 -y 480
    EXPECT_EQ(o.view.zoom, 1.0f);
    // The quotient is formed in double and rounded once to float, about 1.3333334. The comparison
    // is exact, so a width worked out in another order could miss by one bit.
    EXPECT_EQ(o.view.width, static_cast<float>(1.0 * 640 / 480));
    EXPECT_EQ(o.view.height, 1.0f);
    EXPECT_EQ(o.reflectionDepth, 5);
    EXPECT_EQ(o.quick, 0);
    EXPECT_EQ(o.picture.samples, 1);
    // Without --region the part to render is the whole picture, from 0,0 and 640 by 480.
    EXPECT_EQ(o.picture.left, 0);
    EXPECT_EQ(o.picture.top, 0);
    EXPECT_EQ(o.picture.width, 640);
    EXPECT_EQ(o.picture.height, 480);
    // The default may differ from one machine to another, so only its lower bound is checked.
    EXPECT_GE(o.threadCount, 1);
    EXPECT_FALSE(o.quiet);
}

TEST(GlimmerOptions, LongAndShortFormsInAnyPlaceSetTheSameThings)
{
    // Three spellings of one command line. The second joins values with =, the third packs more:
    // -qo is -q followed by -o with its value in the next argument, -s33X21 carries its value with
    // a capital X, --quie is short for --quiet because no other option starts that way, and --
    // ends the options. The region touches the bottom edge exactly, as 2 + 19 = 21, and is still
    // accepted.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-o", "out.PPM", "-s", "33x21", "-r", "0", "-q", "-a", "3", "-j", "2",
                                   "--region", "1,2,30,19", "--quiet", "room.scene"},
          std::vector<std::string>{"room.scene", "--output=out.PPM", "--size=33x21", "--depth=0", "--quick",
                                   "--aa=3", "--threads=2", "--region=1,2,30,19", "--quiet"},
          std::vector<std::string>{"-qo", "out.PPM", "-s33X21", "-r0", "-a3", "-j2", "--region", "1,2,30,19",
                                   "--quie", "--", "room.scene"}}) {
        const GlimmerOptions o = readOptions(args);
        EXPECT_EQ(o.scenePath, "room.scene");
        EXPECT_EQ(o.outputPath, "out.PPM");
        // The ending decides the format whatever its case, while the path keeps the capitals it
        // was given.
        EXPECT_EQ(o.format, PictureFormat::PPM);
        EXPECT_EQ(o.width, 33);
        EXPECT_EQ(o.height, 21);
        EXPECT_EQ(o.reflectionDepth, 0);
        EXPECT_EQ(o.quick, 1);
        EXPECT_EQ(o.picture.samples, 3);
        EXPECT_EQ(o.picture.left, 1);
        EXPECT_EQ(o.picture.top, 2);
        EXPECT_EQ(o.picture.width, 30);
        EXPECT_EQ(o.picture.height, 19);
        EXPECT_EQ(o.threadCount, 2);
        EXPECT_TRUE(o.quiet);
    }
}

// Without view options the plane is 1 high and as wide as the picture's proportions make it. --fov
// sets the width to twice the tangent of half the angle and the height in proportion: 90 degrees
// at 40x30 gives 2 and 2 * 30 / 40 = 1.5. --zoom changes only the distance, and --view is taken as
// given, so 1x1 stays square for a 40x30 picture.
TEST(GlimmerOptions, TheViewPlaneTakesThePicturesProportions)
{
    struct Case {
        std::vector<std::string> args;
        ViewPlane view;
    };
    // tan(45 degrees) * 2 rounds to 2 in float; tan(30 degrees) * 2 is 1.1547005.
    for (const Case& c : std::vector<Case>{
             {{"-s", "40x30"}, {1, static_cast<float>(40.0 / 30), 1}},
             {{"-s", "30x40", "--zoom", "2.5"}, {2.5f, 0.75f, 1}},
             {{"-s", "40x30", "--fov", "90"}, {1, 2, 1.5f}},
             {{"-s", "100x50", "--fov", "60"}, {1, static_cast<float>(2 * std::tan(std::numbers::pi / 6)),
                                               static_cast<float>(2 * std::tan(std::numbers::pi / 6) * 50 / 100)}},
             {{"-s", "40x30", "--view", "1x1"}, {1, 1, 1}},
             {{"-s", "40x30", "--zoom", "3", "--view", "4.5x0.25"}, {3, 4.5f, 0.25f}},
         }) {
        std::vector<std::string> args = c.args;
        // A scene has to be named or the reading is refused, so one is added that plays no part in
        // the view.
        args.push_back("a.scene");
        const GlimmerOptions o = readOptions(args);
        EXPECT_EQ(o.view.zoom, c.view.zoom) << args[1];
        EXPECT_EQ(o.view.width, c.view.width) << args[1];
        EXPECT_EQ(o.view.height, c.view.height) << args[1];
    }
}

TEST(GlimmerOptions, ThePicturesNameAndFormat)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
        PictureFormat format;
    };
    // Only the last ending of the file name is replaced, so room.old.scene becomes room.old.png. A
    // dot in a directory name, as in a.b/room, or one that begins the file name, as in .room,
    // starts no ending, and .png is appended. A name given with -o is kept letter for letter.
    for (const Case& c : std::vector<Case>{
             {{"room.scene"}, "room.png", PictureFormat::PNG},
             {{"room"}, "room.png", PictureFormat::PNG},
             {{"a.b/room"}, "a.b/room.png", PictureFormat::PNG},
             {{"scenes/.room"}, "scenes/.room.png", PictureFormat::PNG},
             {{"room.old.scene"}, "room.old.png", PictureFormat::PNG},
             {{"room.scene", "-o", "x/ROOM.Png"}, "x/ROOM.Png", PictureFormat::PNG},
             {{"-", "-o", "out.ppm"}, "out.ppm", PictureFormat::PPM},
         }) {
        const GlimmerOptions o = readOptions(c.args);
        EXPECT_EQ(o.outputPath, c.output);
        EXPECT_EQ(o.format, c.format) << c.output;
    }
}

TEST(GlimmerOptions, HelpAndVersionNeedNothingElse)
{
    EXPECT_EQ(readOptions({"--help"}).request, GlimmerOptions::HELP);
    // The two names a and b would be refused as two scenes in a run that renders, but a request
    // for the version goes first.
    EXPECT_EQ(readOptions({"--aa", "3", "--version", "a", "b"}).request, GlimmerOptions::VERSION);
}

TEST(GlimmerOptions, EveryRefusalSaysWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Messages use the long name even when the short one was typed, so -s 640 is answered with
    // --size. Many rows sit just past a limit: 2147483648 is one more than an int32_t holds,
    // 200000000 * 11 is 2200000000 rays across, 1e-50 becomes 0 as a float, 1e39 is beyond the
    // largest float, and the regions end at column 60 + 5 = 65 of 64 and row 1 + 48 = 49 of 48.
    for (const Case& c : std::vector<Case>{
             {{}, "no scene given"},
             {{"a.scene", "out.png"},
              "one scene at a time, not 'a.scene' and 'out.png' (the picture's name goes after -o)"},
             {{"-"}, "the scene comes from standard input: name the picture with -o"},
             {{"a.scene", "-o", "a.jpg"}, "the picture's name must end in .png or .ppm, not 'a.jpg'"},
             {{"--bogus", "a.scene"}, "unknown option '--bogus'"},
             {{"--bogus=3", "a.scene"}, "unknown option '--bogus'"},
             {{"--qui", "a.scene"}, "ambiguous option '--qui': --quick or --quiet?"},
             {{"-k", "a.scene"}, "unknown option '-k'"},
             {{"-qk", "a.scene"}, "unknown option '-k'"},
             {{"--quick=1", "a.scene"}, "-q/--quick takes no value"},
             {{"a.scene", "-s"}, "-s/--size wants a value"},
             {{"a.scene", "--fov"}, "--fov wants a value"},
             {{"a.scene", "-s", "640"}, "--size wants the width and height in pixels, as 640x480, not '640'"},
             {{"a.scene", "-s", "0x480"}, "--size wants the width and height in pixels, as 640x480, not '0x480'"},
             {{"a.scene", "-s", "64x48x2"}, "--size wants the width and height in pixels, as 640x480, not '64x48x2'"},
             {{"a.scene", "-s", " 64x48"}, "--size wants the width and height in pixels, as 640x480, not ' 64x48'"},
             {{"a.scene", "-s", "2147483648x1"},
              "--size wants the width and height in pixels, as 640x480, not '2147483648x1'"},
             {{"a.scene", "-s", "200000000x1", "--aa", "11"},
              "--size 200000000x1 with --aa 11 makes more than 2147483647 rays across or down"},
             {{"a.scene", "-a", "0"}, "--aa wants a whole number from 1 to 16, not '0'"},
             {{"a.scene", "-a", "17"}, "--aa wants a whole number from 1 to 16, not '17'"},
             {{"a.scene", "-a", "2.5"}, "--aa wants a whole number from 1 to 16, not '2.5'"},
             {{"a.scene", "-r", "-1"}, "--depth wants a whole number from 0 to 10000000, not '-1'"},
             {{"a.scene", "-r", "10000001"}, "--depth wants a whole number from 0 to 10000000, not '10000001'"},
             {{"a.scene", "-j", "0"}, "--threads wants a whole number from 1 to 1024, not '0'"},
             {{"a.scene", "--fov", "180"},
              "--fov wants the horizontal field of view in degrees, above 0 and below 180, not '180'"},
             {{"a.scene", "--fov", "nan"},
              "--fov wants the horizontal field of view in degrees, above 0 and below 180, not 'nan'"},
             {{"a.scene", "--zoom", "0"}, "--zoom wants the view plane's distance from the eye, above 0, not '0'"},
             {{"a.scene", "--zoom", "1e-50"},
              "--zoom wants the view plane's distance from the eye, above 0, not '1e-50'"},
             {{"a.scene", "--view", "4x-3"},
              "--view wants the view plane's width and height, above 0, as 4x3, not '4x-3'"},
             {{"a.scene", "--view", "1e39x1"},
              "--view wants the view plane's width and height, above 0, as 4x3, not '1e39x1'"},
             {{"a.scene", "--fov", "60", "--zoom", "2"},
              "--fov sets the view plane: it does not go with --zoom or --view"},
             {{"a.scene", "--view", "4x3", "--fov", "60"},
              "--fov sets the view plane: it does not go with --zoom or --view"},
             {{"a.scene", "--region", "0,0,10"},
              "--region wants X,Y,WIDTH,HEIGHT in pixels, as 0,0,640,120, not '0,0,10'"},
             {{"a.scene", "--region", "0,0,0,10"},
              "--region wants X,Y,WIDTH,HEIGHT in pixels, as 0,0,640,120, not '0,0,0,10'"},
             {{"a.scene", "--region", "-1,0,10,10"},
              "--region wants X,Y,WIDTH,HEIGHT in pixels, as 0,0,640,120, not '-1,0,10,10'"},
             {{"a.scene", "-s", "64x48", "--region", "60,0,5,48"},
              "--region 60,0,5,48 reaches past the 64x48 picture"},
             {{"a.scene", "-s", "64x48", "--region", "0,1,64,48"},
              "--region 0,1,64,48 reaches past the 64x48 picture"},
         }) {
        // The last argument labels a failure. The first row has no arguments, and back() on an
        // empty vector is undefined, hence the test for empty.
        EXPECT_EQ(refusalOf(c.args), c.message) << (c.args.empty() ? "" : c.args.back());
    }
}

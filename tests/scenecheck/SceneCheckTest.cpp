// scenecheck's verdict against the tracer's own, in-process: on the fuzz
// corpus, the examples and seeded random scenes, under a few sets of options.
#include "scenecheck/SceneCheck.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "scenecheck/ImageMaps.h"
#include "support/Arguments.h"
#include "support/Process.h"
#include "support/Redirect.h"
#include "support/SceneVerdict.h"

namespace {

// Puts the program name in front of the option words, because a scan of argc and argv takes
// argv[0] as the name and starts with the word after it.
CommandLineScan scanOf(const std::vector<std::string>& options)
{
    Arguments args("scenecheck", options);
    return CommandLine_scan(args.argc(), args.argv(), nullptr);
}

// The defaults, a shaped view, quick mode, and degenerate views: the eye in
// the view plane (-z 0), every pixel at the eye, a view behind the eye, a
// plane a hair from it; small square pictures, whose middle pixel aims
// straight along the line of sight.
const std::vector<std::vector<std::string>> optionSets = {
    {},
    {"-x", "320", "-y", "240", "-w", "4", "-h", "3", "-z", "2"},
    {"-q", "-r", "0", "-x", "8", "-h", "0.5", "-w", "1"},
    {"-z", "0"},
    {"-z", "0", "-w", "0", "-h", "0", "-x", "6", "-y", "4"},
    {"-q", "-z", "0", "-x", "4", "-y", "4"},
    {"-x", "4", "-y", "4"},
    {"-q", "-x", "4", "-y", "4"},
    {"-z", "-1", "-x", "5", "-y", "3"},
    {"-r", "0", "-z", "0.0000000000000000000000000000001", "-x", "4", "-y", "4"},
};

// Runs the tests in a directory holding the image maps the corpus names:
// globe.ppm (raw), checker.ppm (plain), a directory dir.ppm, and bad.ppm,
// which is no PPM file.
class SceneVerdict : public testing::Test {
protected:
    void SetUp() override
    {
        // Noted before the change below, since TearDown has no other way back. The working
        // directory belongs to the whole process, not to this test alone.
        saved_ = std::filesystem::current_path();
        writeImageMaps(directory_);
        // This name exists but is a directory, a different failure from missing.ppm, which the
        // random scenes name and nothing here creates.
        std::filesystem::create_directory(directory_.file("dir.ppm"));
        std::filesystem::current_path(directory_.path());
    }

    // Runs before the fixture's members are destroyed, so the process has already left the
    // directory when TempDir removes it.
    void TearDown() override { std::filesystem::current_path(saved_); }

    // Every option set's disagreement on text, the tracer's messages kept out of the log.
    static void expectAgreement(const std::string& text, const std::string& name)
    {
        for (const std::vector<std::string>& options : optionSets) {
            std::string disagreement;
            // The verdict leaves the lambda through the captured variable; what capturedStderr
            // gathers is not looked at.
            capturedStderr([&] { disagreement = SceneVerdict_disagreement(text, scanOf(options)); });
            // An expectation rather than an assertion, so the remaining option sets still run
            // after a failure. The text is printed whole because a random scene exists nowhere
            // else.
            EXPECT_EQ(disagreement, "") << name << " with " << options.size() << " option words:\n" << text;
        }
    }

private:
    TempDir directory_;
    std::filesystem::path saved_;
};

TEST_F(SceneVerdict, HoldsOnTheCorpusAndTheExamples)
{
    std::vector<std::filesystem::path> scenes;
    for (const char* folder : {"/fuzz/corpus/scene", "/examples"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + folder))
            if (entry.path().extension() == ".scene")
                scenes.push_back(entry.path());
    // Without a minimum, folders that hold no scenes would let the loop below pass having compared
    // nothing.
    ASSERT_GE(scenes.size(), 7u);
    for (const std::filesystem::path& scene : scenes)
        expectAgreement(readFile(scene.string()), scene.filename().string());
}

// Scenes made of items with small numbers, so that zero vectors, corners on
// a line and cameras looking nowhere or along their sky come up often, with
// image maps of every kind; a third of them broken by a cut or a stray token.
class RandomSceneText {
public:
    // A seed gives the same text again only with the same compiler and standard library:
    // uniform_int_distribution's results and the order in which the operands of + draw are not
    // fixed by the language.
    explicit RandomSceneText(uint32_t seed) : random_(seed) {}

    // Most scenes start with a camera that works, so that the other faults decide.
    std::string scene()
    {
        static const char* const cameras[] = {
            "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n",
            // Straight down at the origin: the middle pixel of a square picture hits (0, 0, 0) exactly.
            "camera { location <0, 3, 0> sky <0, 0, 1> look_at <0, 0, 0> }\n",
            // The eye 0.001 over the origin: in quick mode it is the offset point of that hit.
            "camera { location <0, 0.001, 0> sky <0, 0, 1> look_at <0, 0, 0> }\n"};
        const int camera = pick(6);
        std::string text = pick(5) ? cameras[camera < 4 ? 0 : camera - 3] : "";
        for (int n = pick(7); n > 0; --n)
            text += item() + (pick(3) == 0 ? " " : "\n");
        switch (pick(6)) {
        case 0:
            return text.substr(0, static_cast<size_t>(pick(static_cast<int>(text.size()) + 1)));
        case 1: {
            static const char* const strays[] = {"}", "{", ",", "<", "foo", "\"x\ny\"", "pole", "1", "-", "//c\n",
                                                 "\n", "pigment", "\"", ";"};
            const size_t at = static_cast<size_t>(pick(static_cast<int>(text.size()) + 1));
            return text.insert(at, strays[pick(std::size(strays))]);
        }
        default:
            return text;
        }
    }

private:
    // Uniform over 0 to n - 1, so n must be at least 1; pick(3) == 0 holds one time in three.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    std::string number()
    {
        static const char* const numbers[] = {"0", "1", "-1", "2", "0.5", "-0.25", "1.5", "3"};
        return numbers[pick(std::size(numbers))];
    }

    std::string vector()
    {
        // Three separate draws from the eight numbers would give a zero vector once in 512, too
        // rarely for 400 scenes, so one in eight is made zero outright.
        if (pick(8) == 0)
            return "<0, 0, 0>";
        return std::string("<") + number() + ", " + number() + ", " + number() + ">";
    }

    std::string color()
    {
        if (pick(2) == 0)
            return std::string("color rgb ") + vector();
        return std::string(pick(2) ? "color" : "colour") + " red " + number() + " green " + number() + " blue " +
               number();
    }

    std::string modifiers()
    {
        static const char* const maps[] = {"globe.ppm", "checker.ppm", "dir.ppm", "bad.ppm", "missing.ppm"};
        std::string text;
        // A third of the items get a color; a quarter of the other two thirds, one in six overall,
        // get an image map; the remaining half have no pigment.
        if (pick(3) == 0)
            text += std::string(" pigment { ") + color() + " }";
        else if (pick(4) == 0)
            text += std::string(" pigment { image_map { ppm \"") + maps[pick(std::size(maps))] + "\" } }";
        if (pick(3) == 0)
            text += std::string(" finish { diffuse ") + number() + " reflection " + number() + " }";
        return text;
    }

    std::string item()
    {
        // Where the shading ends the run: a light at the offset point of a
        // hit at the origin, under the cameras above; a sphere so large that
        // its normals are far from unit length.
        static const char* const traps[] = {"light_source { <0, 0.001, 0> }", "plane { <0, 1, 0>, 0 }",
                                            "triangle { <-1, 0, -1>, <1, 0, -1>, <0, 0, 2> }",
                                            "sphere { <1, 0, 0>, 9705459070891 }"};
        if (pick(6) == 0)
            return traps[pick(std::size(traps))];
        switch (pick(8)) {
        case 0:
            return std::string("camera { location ") + vector() + " sky " + vector() + " look_at " + vector() + " }";
        case 1:
            return std::string("background { ") + color() + " }";
        case 2:
            return std::string("light_source { ") + vector() + " }";
        case 3:
            return std::string("sphere { ") + vector() + ", " + number() +
                   (pick(2) ? std::string(" pole ") + vector() + " equator " + vector() : "") + modifiers() + " }";
        case 4:
            return std::string("plane { ") + vector() + ", " + number() + modifiers() + " }";
        case 5:
            return std::string("plane_point { ") + vector() + ", " + vector() + modifiers() + " }";
        case 6:
            return std::string("triangle { ") + vector() + ", " + vector() + ", " + vector() + modifiers() + " }";
        default:
            return std::string("triangle_point { ") + vector() + ", " + vector() + ", " + vector() + modifiers() + " }";
        }
    }

    // Each pick advances this one generator, so a draw added or removed changes what the same
    // seeds produce from there on.
    std::mt19937 random_;
};

TEST_F(SceneVerdict, HoldsOnSeededRandomScenes)
{
    // A fresh generator per seed lets a failing scene be made again without those before it. With
    // three option sets this comes to 1200 comparisons.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        RandomSceneText random(seed);
        expectAgreement(random.scene(), "seed " + std::to_string(seed));
    }
}

TEST_F(SceneVerdict, RefusedOptionsAreAnErrorWhateverTheScene)
{
    const std::string clean = "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-r", "-1"}, {"-x", "0"}, {"-w", "4", "-h", "0", "-y", "3"}}) {
        const SceneCheck check = SceneCheck_run(clean, scanOf(options));
        // Tested apart from the comparison below, which would also hold if both sides accepted the
        // options.
        EXPECT_TRUE(SceneCheck_hasError(check)) << options[0];
        std::string disagreement;
        capturedStderr([&] { disagreement = SceneVerdict_disagreement(clean, scanOf(options)); });
        EXPECT_EQ(disagreement, "");
    }
}

}  // namespace

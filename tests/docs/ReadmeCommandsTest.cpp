// Every command line README.md shows runs as written, on the built tree: the
// lines of its indented code blocks and the command lines in its text are
// read from the README when the test runs, and each must be in the list
// below, which says how it is run or why it is not. A line added to the
// README without its entry fails here, and so does an entry the README no
// longer shows.
//
// Each block's lines (or a command in the text, alone) run in one /bin/sh
// with -e, in a scratch tree laid out as a fresh clone after `make`: copies
// of the tracked folders the commands use, build/bin leading to the built
// programs, which are on PATH as after `cmake --install`, and the files the
// README's examples name: a scene (`scene`, `my.scene`, `other.scene`,
// `setting.scene`), a model (`model.stl`), an image (`output.ppm`), and a
// `viewer` on PATH that fails unless it is sent a raw PPM image.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

enum class Use {
    RUN,      // run as written; the lines of one block run in one shell
    OUTPUT,   // what the run before it prints: its output must hold it
    FORM,     // a form with placeholders, not a command
    NOT_RUN,  // a command the tests must not run: note says why, and what covers it
};

struct ReadmeLine {
    const char* text;  // as the README shows it
    Use use;
    const char* note = "";      // NOT_RUN: why; RUN: a program it needs, which may be missing
    int status = 0;             // RUN: the status it ends with
    const char* setup = "";     // RUN: shell commands run before it, what the README says comes first
};

// Lines no entry is needed for: what they run builds or changes more than the
// built tree.
struct Rule {
    const char* prefix;
    const char* why;
};
const std::vector<Rule> rules = {
    {"make", "a target of the Makefile: builds and checks the tree itself (.ci/run runs test, sanitize, "
             "bench-smoke and fuzz; the demo's own commands are the block after it)"},
    {"apt-get ", "installs system packages (the set-up line's packages are checked below)"},
};

const std::vector<ReadmeLine> readmeLines = {
    // The showcase, rendered as `make demo` renders it once its maps are written.
    {"cd build", Use::RUN, "", 0, "python3 tools/make_maps.py build"},
    {"./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 demo.ppm < ../examples/showcase.scene", Use::RUN},
    {"./bin/tracer -x 640 -y 480 -w 4 -h 3 -z 3 demo.png < ../examples/showcase.scene", Use::RUN},
    {"tools/make_maps.py DIR", Use::RUN},
    {"cd build && ./bin/glimmerbox --aa 3 --zoom 3 --view 4x3 ../examples/showcase.scene -o showcase.png", Use::RUN,
     "", 0, "python3 tools/make_maps.py build"},
    {"build/bin/glimmerbox --aa 3 --zoom 5 --view 4x3 examples/house.scene -o build/house.png", Use::RUN},
    {"build/bin/glimmerbox [options] scene [-o picture]", Use::FORM},
    // A scene whose sphere lacks the comma after its centre, as the README shows it.
    {"build/bin/glimmerbox room.scene", Use::RUN, "", 1, "cp broken.scene room.scene"},
    {"room.scene:3:20: error: expected ',' after the sphere's centre, found 'pigment'", Use::OUTPUT},
    {"build/bin/tracer [options] output.ppm < scene", Use::FORM},
    {"python3 tools/ppm2png.py output.ppm output.png", Use::RUN},
    {"taskset -c 0 build/bin/tracer …", Use::FORM},
    {"tracer /dev/stdout < scene | viewer", Use::RUN},
    {"tracer my.scene out.png < other.scene", Use::RUN, "", 1},
    {"tracer my.scene", Use::RUN, "", 1},
    {"tracer out.ppm < scene 2>&1 | head -1", Use::RUN},
    {"camera { location V sky V look_at V }", Use::FORM},
    {"background { K }", Use::FORM},
    {"light_source { V }", Use::FORM},
    {"sphere { V, N [pole V equator V] [M] }      // centre, radius", Use::FORM},
    {"plane { V, N [M] }                          // normal, z of a point on it", Use::FORM},
    {"plane_point { V, V [M] }                    // a point, the normal", Use::FORM},
    {"triangle { V, V, V [M] }                    // three corners", Use::FORM},
    {"triangle_point { V, V, V [M] }              // a corner, two edges", Use::FORM},
    // Built only where the Open Asset Import Library is found.
    {"build/bin/mesh2scene --frame --floor model.obj -o model.scene", Use::RUN, "mesh2scene", 0,
     "cp examples/house.obj model.obj"},
    {"build/bin/tracer -x 640 -y 480 -w 4 -h 3 -z 4 model.png < model.scene", Use::RUN},
    {"build/bin/mesh2scene --keep --flip-z --color 0.9,0.7,0.2 model.stl > model.scene", Use::RUN, "mesh2scene"},
    {"cat setting.scene model.scene | build/bin/tracer out.ppm", Use::RUN},
    // A scene whose sphere lacks the comma after its centre, as the README shows it.
    {"build/bin/scenecheck -x 640 -y 480 -w 4 -h 3 scene", Use::RUN, "", 1, "cp broken.scene scene"},
    {"scene:3:20: error: expected ',' after the sphere's centre, found 'pigment'", Use::OUTPUT},
    {"scenecheck scene && tracer out.ppm < scene", Use::RUN},
    {"man -l docs/tracer.1", Use::RUN, "man"},
    {"cmake --install build --prefix /usr/local", Use::NOT_RUN,
     "writes into the system; tests/install runs it with a prefix of its own"},
    {"man tracer", Use::NOT_RUN, "needs the pages installed (cmake --install)"},
    {"build/bin/vecdemo x1 y1 z1 x2 y2 z2", Use::FORM},
    {"fuzz/run build-fuzz 600 scene", Use::NOT_RUN, "needs the fuzzers' build (make fuzz) and runs for ten minutes"},
};

// The first words of the command lines in the README's text; the lines of
// its code blocks are all taken.
const std::vector<std::string> commandWords = {"tracer", "scenecheck", "vecdemo", "glimmerbox", "mesh2scene",
                                               "make",   "python3",    "man",     "cmake",      "apt-get",
                                               "taskset", "cat",       "cd"};

// What `make demo` and `make test` need on a bare Debian 12 system.
const std::vector<std::string> setupPackages = {"make", "g++", "cmake", "libpng-dev", "libgtest-dev", "python3"};

const char* const validScene =
    "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
    "light_source { <-5, 5, -5> }\n"
    "sphere { <0, 0, 0>, 1 pigment { color rgb <1, 0.5, 0> } }\n";
const char* const brokenScene =
    "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
    "light_source { <-5, 5, -5> }\n"
    "sphere { <0, 0, 0> pigment { color rgb <1, 0.5, 0> } }\n";

// A line of the README that shows a command, and the block it belongs to
// (0 for a command in the text, which stands alone).
struct Shown {
    std::string text;
    int block;
};

bool isCommand(const std::string& span)
{
    std::istringstream words(span);
    std::string first;
    std::string second;
    words >> first >> second;
    if (second.empty())
        return false;
    static const std::regex path(R"(^(\./|build/|tools/|examples/|fuzz/|tests/))");
    return std::find(commandWords.begin(), commandWords.end(), first) != commandWords.end() ||
           std::regex_search(first, path);
}

std::vector<Shown> shownCommands()
{
    std::istringstream readme(readFile(std::string(SOURCE_DIR) + "/README.md"));
    std::vector<Shown> shown;
    std::string prose;
    int block = 0;
    bool inBlock = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos) {
            if (!inBlock)
                ++block;
            inBlock = true;
            shown.push_back({line.substr(4), block});
        } else {
            inBlock = false;
            prose += line + "\n";
        }
    }
    static const std::regex span("`([^`]+)`");
    for (auto m = std::sregex_iterator(prose.begin(), prose.end(), span); m != std::sregex_iterator(); ++m) {
        std::string text = (*m)[1];
        std::replace(text.begin(), text.end(), '\n', ' ');
        if (isCommand(text))
            shown.push_back({text, 0});
    }
    return shown;
}

const Rule* ruleFor(const std::string& text)
{
    for (const Rule& rule : rules)
        if (text.rfind(rule.prefix, 0) == 0)
            return &rule;
    return nullptr;
}

const ReadmeLine* entryFor(const std::string& text)
{
    for (const ReadmeLine& line : readmeLines)
        if (text == line.text)
            return &line;
    return nullptr;
}

// A fresh clone after `make`, with the README's example files.
class ScratchTree {
public:
    ScratchTree()
    {
        namespace fs = std::filesystem;
        for (const char* folder : {"tools", "examples", "docs"})
            fs::copy(std::string(SOURCE_DIR) + "/" + folder, tree_.file(folder), fs::copy_options::recursive);
        fs::copy_file(std::string(SOURCE_DIR) + "/README.md", tree_.file("README.md"));
        fs::create_directory(tree_.file("build"));
        fs::create_directory_symlink(std::string(BINARY_DIR) + "/bin", tree_.file("build/bin"));
        for (const char* name : {"scene", "my.scene", "other.scene"})
            writeFile(tree_.file(name), validScene);
        writeFile(tree_.file("broken.scene"), brokenScene);
        writeFile(tree_.file("setting.scene"),
                  "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\nlight_source { <-5, 5, -5> }\n");
        writeFile(tree_.file("model.stl"), "solid face\nfacet normal 0 0 -1\nouter loop\nvertex -1 0 0\n"
                                           "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid face\n");
        writeFile(tree_.file("output.ppm"), "P3\n2 1\n255\n255 0 0 0 0 255\n");
        fs::create_directory(tree_.file("programs"));
        writeFile(tree_.file("programs/viewer"), "#!/bin/sh\n[ \"$(head -c 2)\" = P6 ] || exit 1\ncat > /dev/null\n");
        chmod(tree_.file("programs/viewer").c_str(), 0755);
    }

    // Runs script in the tree's root with the built programs and the viewer on PATH.
    ProcessResult run(const std::string& script) const
    {
        ProcessOptions options;
        options.workingDirectory = tree_.path();
        const std::string path = tree_.file("build/bin") + ":" + tree_.file("programs") + ":" + std::getenv("PATH");
        return runProcess("/bin/sh", {"-ec", "PATH='" + path + "'\nexport PATH\n{\n" + script + "\n} 2>&1\n"}, options);
    }

private:
    TempDir tree_;
};

}  // namespace

TEST(ReadmeCommands, EveryCommandLineShownHasItsEntry)
{
    const std::vector<Shown> shown = shownCommands();
    ASSERT_GE(shown.size(), 30u) << "the README was not read";
    for (const Shown& line : shown)
        EXPECT_TRUE(ruleFor(line.text) != nullptr || entryFor(line.text) != nullptr)
            << "README.md shows a line that has no entry here: " << line.text;
    for (const ReadmeLine& entry : readmeLines)
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Shown& line) { return line.text == entry.text; }))
            << "an entry the README no longer shows: " << entry.text;
}

TEST(ReadmeCommands, EveryCommandLineShownRunsAsWritten)
{
    const std::vector<Shown> shown = shownCommands();
    // The runs: a block's consecutive RUN lines with the OUTPUT lines after them.
    struct Run {
        std::string script;
        std::string setup;
        std::vector<std::string> expected;
        int status = 0;
        std::string needs;
    };
    std::vector<Run> runs;
    int runBlock = -1;
    for (const Shown& line : shown) {
        const ReadmeLine* entry = entryFor(line.text);
        if (entry == nullptr || (entry->use != Use::RUN && entry->use != Use::OUTPUT))
            continue;
        if (entry->use == Use::OUTPUT) {
            ASSERT_FALSE(runs.empty()) << line.text;
            runs.back().expected.push_back(line.text);
            continue;
        }
        if (line.block == 0 || line.block != runBlock)
            runs.push_back({});
        runBlock = line.block;
        Run& run = runs.back();
        run.script += line.text + std::string("\n");
        if (*entry->setup != '\0')
            run.setup += entry->setup + std::string("\n");
        run.status = entry->status;
        if (*entry->note != '\0')
            run.needs = entry->note;
    }
    ASSERT_GE(runs.size(), 8u);
    for (const Run& run : runs) {
        SCOPED_TRACE(run.script);
        const ScratchTree tree;
        // A program of an optional package may be missing: its lines are not run, and said so.
        if (!run.needs.empty() && tree.run("command -v " + run.needs).status != 0) {
            std::fprintf(stderr, "not run, there is no %s:\n%s", run.needs.c_str(), run.script.c_str());
            continue;
        }
        if (!run.setup.empty()) {
            ASSERT_EQ(tree.run(run.setup).status, 0);
        }
        const ProcessResult result = tree.run(run.script);
        EXPECT_EQ(result.status, run.status) << result.out;
        for (const std::string& expected : run.expected)
            EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    }
}

// The set-up line installs what `make demo` and `make test` need.
TEST(ReadmeCommands, TheSetUpLineInstallsWhatTheBuildAndTheTestsNeed)
{
    const std::vector<Shown> shown = shownCommands();
    const auto setup = std::find_if(shown.begin(), shown.end(), [](const Shown& line) {
        return line.block != 0 && line.text.rfind("apt-get install ", 0) == 0;
    });
    ASSERT_NE(setup, shown.end()) << "no apt-get install line in a code block";
    std::istringstream words(setup->text);
    const std::vector<std::string> packages{std::istream_iterator<std::string>(words),
                                            std::istream_iterator<std::string>()};
    for (const std::string& package : setupPackages)
        EXPECT_NE(std::find(packages.begin(), packages.end(), package), packages.end()) << package;
}

// A script with a #! line runs by its name: it is committed executable.
TEST(ReadmeCommands, ScriptsWithAnInterpreterLineAreExecutable)
{
    size_t scripts = 0;
    for (const char* folder : {"tools", "examples", "fuzz", "tests", ".ci"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/" + folder)) {
            if (!entry.is_regular_file() || readFile(entry.path().string()).rfind("#!", 0) != 0)
                continue;
            ++scripts;
            struct stat status;
            ASSERT_EQ(stat(entry.path().c_str(), &status), 0);
            EXPECT_TRUE(status.st_mode & S_IXUSR) << entry.path();
        }
    }
    EXPECT_GE(scripts, 5u);
}

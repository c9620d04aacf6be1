// The installed tree: cmake --install puts every program and its manual
// page under the prefix, and the installed programs run as the built ones do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

namespace {

const char* const scene =
    "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n"
    "light_source { <-5, 5, -5> }\n"
    "sphere { <0, 0, 0>, 1 pigment { color rgb <1, 0.5, 0> } }\n";

struct Rendering {
    ProcessResult result;
    std::string image;
};

// Runs tracer in a directory of its own, with the scene on standard input and out.ppm as the last
// argument. The output name is relative, so the built and the installed program get identical
// arguments and their messages and images can be compared directly.
Rendering renderWith(const std::string& tracer,
                     std::vector<std::string> args = {"-x", "8", "-y", "6", "-w", "4", "-h", "3"})
{
    TempDir directory;
    ProcessOptions options;
    options.input = scene;
    options.workingDirectory = directory.path();
    args.push_back("out.ppm");
    Rendering run{runProcess(tracer, args, options), {}};
    run.image = readFile(directory.file("out.ppm"));
    return run;
}

}  // namespace

TEST(Install, PutsTheProgramsAndTheirManualPagesUnderThePrefix)
{
    TempDir prefix;
    const ProcessResult install =
        runProcess(CMAKE_BIN, {"--install", BINARY_DIR, "--prefix", prefix.path()}, std::string());
    // Everything below needs the installed files, so a failed install stops here and shows what
    // cmake printed.
    ASSERT_EQ(install.status, 0) << install.out << install.err;

    std::vector<std::string> programs = {"tracer", "vecdemo", "scenecheck", "glimmerbox"};
#ifdef MESH2SCENE_BIN
    // Expected just in builds that define its path; the run at the end has the same guard.
    programs.push_back("mesh2scene");
#endif
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        EXPECT_EQ(access(prefix.file("bin/" + program).c_str(), X_OK), 0);
        const std::string page = prefix.file("share/man/man1/" + program + ".1");
        ASSERT_TRUE(std::filesystem::is_regular_file(page));
        // The page must match its source byte for byte, not merely exist.
        EXPECT_EQ(readFile(page), readFile(std::string(SOURCE_DIR) + "/docs/" + program + ".1"));
    }

    // The built program serves as the reference, so no expected image has to be stored.
    const Rendering built = renderWith(TRACER_BIN);
    const Rendering installed = renderWith(prefix.file("bin/tracer"));
    EXPECT_EQ(installed.result.status, 0);
    EXPECT_EQ(installed.result.err, built.result.err);
    // Without this, two empty images would compare equal and pass.
    EXPECT_FALSE(installed.image.empty());
    EXPECT_EQ(installed.image, built.image);

    const std::vector<std::string> operands{"3", "0", "4", "1", "1", "1"};
    const ProcessResult demo = runProcess(prefix.file("bin/vecdemo"), operands, std::string());
    EXPECT_EQ(demo.status, 0);
    EXPECT_EQ(demo.out, runProcess(VECDEMO_BIN, operands, std::string()).out);

    const ProcessResult check = runProcess(prefix.file("bin/scenecheck"), {}, std::string(scene));
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, runProcess(SCENECHECK_BIN, {}, std::string(scene)).out);

    // The scene comes through standard input here too, while the output path leads into the
    // prefix. The picture must equal tracer's at 8 by 6 pixels with -h 1 and no -w, so this also
    // ties the two programs' framing together.
    const std::vector<std::string> render{"-s", "8x6", "-", "-o", prefix.file("out.ppm")};
    const ProcessResult glimmer = runProcess(prefix.file("bin/glimmerbox"), render, std::string(scene));
    EXPECT_EQ(glimmer.status, 0) << glimmer.err;
    EXPECT_EQ(readFile(prefix.file("out.ppm")), renderWith(TRACER_BIN, {"-x", "8", "-y", "6", "-h", "1"}).image);

#ifdef MESH2SCENE_BIN
    const ProcessResult version = runProcess(prefix.file("bin/mesh2scene"), {"--version"}, std::string());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, runProcess(MESH2SCENE_BIN, {"--version"}, std::string()).out);
#endif
}

// The example scenes made from models are what mesh2scene writes today from
// those models, with the command lines their comments give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Process.h"

namespace {

const std::string examples = std::string(SOURCE_DIR) + "/examples/";
const std::string written = "// The triangles of ";

// The arguments of the line "// The triangles of M, written by mesh2scene ARGS".
std::vector<std::string> argumentsOf(const std::string& scene, size_t line)
{
    const std::string marker = ", written by mesh2scene ";
    const size_t start = scene.find(marker, line) + marker.size();
    const std::string text = scene.substr(start, scene.find('\n', start) - start);
    std::vector<std::string> args;
    for (size_t at = 0; at <= text.size();) {
        const size_t space = std::min(text.find(' ', at), text.size());
        args.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return args;
}

// mesh2scene run in directory as the scene's line at line says.
void expectWrittenAs(const std::string& scene, size_t line, const std::string& directory)
{
    ASSERT_NE(line, std::string::npos);
    ProcessOptions options;
    options.workingDirectory = directory;
    const ProcessResult result = runProcess(MESH2SCENE_BIN, argumentsOf(scene, line), options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out == scene.substr(line)) << "the example differs from what mesh2scene writes now";
}

}  // namespace

TEST(MeshExamples, TheHouseIsTheConvertedModel)
{
    const std::string scene = readFile(examples + "house.scene");
    expectWrittenAs(scene, scene.find(written), SOURCE_DIR);
}

TEST(MeshExamples, TheRingsAreTheConvertedGeneratedModels)
{
    TempDir directory;
    const ProcessResult generated = runProcess(PYTHON3_BIN, {examples + "rings.py", directory.path()}, std::string());
    ASSERT_EQ(generated.status, 0) << generated.err;
    for (const char* name : {"rings-gold.scene", "rings-silver.scene"}) {
        SCOPED_TRACE(name);
        const std::string scene = readFile(examples + name);
        EXPECT_TRUE(scene.starts_with(written));
        expectWrittenAs(scene, 0, directory.path());
    }
}

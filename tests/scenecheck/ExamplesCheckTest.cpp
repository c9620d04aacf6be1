// No shipped example gives scenecheck anything to say: each is checked as
// `make examples` renders it, with the inputs that target makes and the
// options it gives, both read from the Makefile.
#include "scenecheck/SceneCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Arguments.h"
#include "support/Process.h"

namespace {

// One render_example call from the recipe. The name only labels failures; the options and scenes
// decide what is checked.
struct ExampleRender {
    std::string name;
    std::string options;
    std::vector<std::string> scenes;  // read one after the other, in the inputs' directory
};

// The search resumes after the inserted text, so a replacement that contains the sought text is
// not expanded again. The sought text must not be empty, or the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Splits on whitespace alone; quotes get no special treatment.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> list;
    for (std::string word; stream >> word;)
        list.push_back(word);
    return list;
}

// The recipe lines of the Makefile's examples target.
std::vector<std::string> examplesRecipe()
{
    std::istringstream makefile(readFile(std::string(SOURCE_DIR) + "/Makefile"));
    std::vector<std::string> recipe;
    bool inside = false;
    // Collects the tab-led lines after the target's own line, without their tab. The first other
    // line ends the recipe, even a blank one.
    for (std::string line; std::getline(makefile, line);) {
        if (line.rfind("examples:", 0) == 0)
            inside = true;
        else if (inside && line.rfind("\t", 0) == 0)
            recipe.push_back(line.substr(1));
        else if (inside)
            break;
    }
    return recipe;
}

}  // namespace

TEST(Examples, ScenecheckFindsNothingToSayAboutAny)
{
    TempDir inputs;
    std::vector<ExampleRender> renders;
    // The first two arguments stop at a comma, while the third runs to the closing parenthesis:
    // "$(call render_example,a,-q,b.scene c.scene)" gives "a", "-q" and two scenes.
    static const std::regex render(R"(^\$\(call render_example,([^,]*),([^,]*),(.*)\)$)");
    for (const std::string& line : examplesRecipe()) {
        std::smatch m;
        if (line.rfind("python3 ", 0) == 0) {
            // The inputs' makers, run as the Makefile runs them.
            ProcessOptions options;
            options.workingDirectory = SOURCE_DIR;
            // Make would expand this variable; left in place, the shell would take it for a
            // command substitution.
            const std::string command = replaced(line, "$(EXAMPLE_INPUTS)", inputs.path());
            const ProcessResult made = runProcess("/bin/sh", {"-c", command}, options);
            ASSERT_EQ(made.status, 0) << command << "\n" << made.err;
        } else if (std::regex_match(line, m, render)) {
            renders.push_back({m[1], m[2], words(replaced(m[3], "$(CURDIR)", SOURCE_DIR))});
        }
    }
    // With no renders the loop below would check nothing and the test would pass.
    ASSERT_GE(renders.size(), 5u) << "the Makefile's examples target was not read";

    const std::filesystem::path saved = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is put back after the loop.
    std::filesystem::current_path(inputs.path());
    for (const ExampleRender& example : renders) {
        // The scenes are joined in order and checked as one text.
        std::string text;
        for (const std::string& scene : example.scenes)
            text += readFile(std::filesystem::path(scene).is_absolute() ? scene : inputs.file(scene));
        Arguments args("scenecheck", words(example.options));
        const SceneCheck check = SceneCheck_run(text, CommandLine_scan(args.argc(), args.argv(), nullptr));
        // Gathered into one string, so a failure shows every finding of the example.
        std::string findings;
        for (const Finding& finding : check.findings)
            findings += SceneCheck_format(example.name, finding);
        EXPECT_EQ(findings, "") << example.name;
    }
    std::filesystem::current_path(saved);
}

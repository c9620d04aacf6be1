// The manual pages in docs/: they format without a single warning from
// groff, and each leads to the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

TEST(ManPages, FormatWithoutWarnings)
{
    if (std::string(GROFF_BIN).empty())
        GTEST_SKIP() << "groff was not found when the build was configured";
    for (const std::string page : {"tracer.1", "vecdemo.1", "scenecheck.1", "glimmerbox.1", "mesh2scene.1"}) {
        SCOPED_TRACE(page);
        const ProcessResult result = runProcess(
            GROFF_BIN, {"-man", "-ww", "-z", std::string(SOURCE_DIR) + "/docs/" + page}, std::string());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

// Each page leads to the others and to the language reference: its SEE ALSO
// names every other page in docs/ and docs/language.md.
TEST(ManPages, SeeAlsoNamesEveryOtherPageAndTheLanguageReference)
{
    std::vector<std::string> pages;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(SOURCE_DIR) + "/docs"))
        if (entry.path().extension() == ".1")
            pages.push_back(entry.path().stem().string());
    ASSERT_GE(pages.size(), 3u);
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        const std::string text = readFile(std::string(SOURCE_DIR) + "/docs/" + page + ".1");
        const size_t seeAlso = text.find("\n.SH SEE ALSO\n");
        ASSERT_NE(seeAlso, std::string::npos);
        const std::string section = text.substr(seeAlso, text.find("\n.SH ", seeAlso + 1) - seeAlso);
        EXPECT_NE(section.find("docs/language.md"), std::string::npos);
        for (const std::string& other : pages) {
            if (other != page) {
                EXPECT_NE(section.find(".BR " + other + " (1)"), std::string::npos) << other;
            }
        }
    }
}

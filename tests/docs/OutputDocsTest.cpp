// The documents a user reads first tell what the output path gets: a PNG for
// a name ending in .png, and never the scene or a file that is not an image.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/Process.h"

TEST(OutputDocs, TellThePNGRuleAndWhatTheOutputNeverReplaces)
{
    for (const char* document : {"README.md", "docs/tracer.1", "docs/language.md"}) {
        SCOPED_TRACE(document);
        // Words wrapped over lines read as on one.
        const std::string text =
            std::regex_replace(readFile(std::string(SOURCE_DIR) + "/" + document), std::regex(R"(\s+)"), " ");
        for (const char* words : {".png", "PNG signature", "Won't replace", "is not a PPM or PNG image", "P1", "P6",
                                  "tracer my.scene"})
            EXPECT_NE(text.find(words), std::string::npos) << words;
    }
}

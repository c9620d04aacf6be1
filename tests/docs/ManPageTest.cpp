// The manual pages in docs/ format without a single warning from groff.
#include <gtest/gtest.h>

#include <string>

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

// The settings CommandLine_read hands to the run, what the option lines do
// not show (such as the stored float sizes), and every refusal with the lines
// written before it.
#include "tracer/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/Arguments.h"
#include "support/Fatal.h"
#include "support/Redirect.h"
#include "tracer/UsageText.h"

namespace {

// Holds the command line read and a scratch report stream.
class CommandLineTest : public ::testing::Test {
protected:
    CommandLine read(std::vector<std::string> args) { return readReportingTo(std::move(args), report_.get()); }

    CommandLine readReportingTo(std::vector<std::string> args, std::FILE* report)
    {
        args_ = std::make_unique<Arguments>("tracer", std::move(args));
        return CommandLine_read(args_->argc(), args_->argv(), report);
    }

    std::string report()
    {
        std::rewind(report_.get());
        std::string text;
        for (int c; (c = std::fgetc(report_.get())) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    // The command line stays, as the path the result points into.
    std::unique_ptr<Arguments> args_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report_{std::tmpfile(), std::fclose};
};

}  // namespace

TEST_F(CommandLineTest, DefaultsWithOnlyAnOperand)
{
    const CommandLine c = read({"out.ppm"});
    EXPECT_EQ(c.parameters.zoom, 1.0f);
    EXPECT_EQ(c.parameters.worldWidth, 1.0f);
    EXPECT_EQ(c.parameters.worldHeight, 1.0f);
    EXPECT_EQ(c.parameters.pixelWidth, 240);
    EXPECT_EQ(c.parameters.pixelHeight, 240);
    EXPECT_EQ(c.reflectionDepth, 5);
    EXPECT_EQ(c.quick, 0);
    EXPECT_STREQ(c.outputPath, "out.ppm");
    EXPECT_EQ(report(), "");
}

TEST_F(CommandLineTest, StoresTheRealSizesAndTheLastOfRepeatedOptions)
{
    const CommandLine c =
        read({"-q", "-r", "9", "-r", "0", "-z", "0.1", "-w", "1.5", "-h", "2.7", "a.ppm", "b.ppm"});
    EXPECT_EQ(c.quick, 1);
    EXPECT_EQ(c.reflectionDepth, 0);
    EXPECT_EQ(c.parameters.zoom, 0.1f);
    EXPECT_EQ(c.parameters.worldWidth, 1.5f);
    EXPECT_EQ(c.parameters.worldHeight, 2.7f);
    EXPECT_EQ(c.parameters.pixelWidth, 240);
    EXPECT_STREQ(c.outputPath, "a.ppm");
}

TEST_F(CommandLineTest, DerivedSizesAreNarrowedToFloatAfterTheDoubleQuotient)
{
    const CommandLine width = read({"-h", "1", "-x", "100", "-y", "3", "out.ppm"});
    EXPECT_EQ(width.parameters.worldWidth, 33.33333206f);

    // 0.1f * 3 / 11 rounds differently in float (0.0272727292f) than in double.
    const CommandLine height = read({"-w", "0.1", "-x", "11", "-y", "3", "out.ppm"});
    EXPECT_EQ(height.parameters.worldHeight, 0.0272727273f);
}

TEST_F(CommandLineTest, DerivedPixelCountsAreTruncated)
{
    const CommandLine ypix = read({"-w", "16", "-h", "9", "-x", "100", "out.ppm"});
    EXPECT_EQ(ypix.parameters.pixelHeight, 56);
    EXPECT_EQ(report(), "- width = 16\n- height = 9\n- xpix = 100\nCalculated ypix = 56\n");

    const CommandLine xpix = read({"-w", "0.7", "-h", "0.1", "-y", "10", "out.ppm"});
    // 0.7f / 0.1f * 10 in double is 69.99999..., truncated to 69.
    EXPECT_EQ(xpix.parameters.pixelWidth, 69);
}

TEST_F(CommandLineTest, RefusalsAreFatalErrorsWithStatusOne)
{
    struct Refusal {
        std::vector<std::string> args;
        std::string lines;    // written before the refusal, getopt's diagnostics among them
        std::string message;  // the fatal message
    };
    const std::string depthRange = "reflectionDepth must be from 0 to 10000000";
    const std::string noOutput = "Can't open PPM-file for output";
    const Refusal refusals[] = {
        // Rejected options: an empty message after the usage text.
        {{"-k", "out.ppm"}, "tracer: invalid option -- 'k'\n1 Commandline error(s)\n" + usageText, ""},
        // Options after the rejected one are still acted on.
        {{"-x", "5", "-k", "-q", "out.ppm"},
         "- xpix = 5\ntracer: invalid option -- 'k'\n- No Shadows or Reflecions will be used\n"
         "1 Commandline error(s)\n" + usageText,
         ""},
        {{"-r"}, "tracer: option requires an argument -- 'r'\n1 Commandline error(s)\n" + usageText, ""},
        // Rejected options come before the checks of the values.
        {{"-k", "-r", "-1", "-?", "out.ppm"},
         "tracer: invalid option -- 'k'\n- reflectionDepth = -1\ntracer: invalid option -- '?'\n"
         "2 Commandline error(s)\n" + usageText,
         ""},
        {{"-r", "-1", "out.ppm"}, "- reflectionDepth = -1\n", depthRange},
        {{"-r", "10000001", "out.ppm"}, "- reflectionDepth = 10000001\n", depthRange},
        {{"-r", "99999999999", "out.ppm"}, "- reflectionDepth = 99999999999\n", depthRange},
        // The missing dimension is derived and shown before the depth is refused.
        {{"-r", "-1", "-x", "2", "-y", "2", "-w", "1", "out.ppm"},
         "- reflectionDepth = -1\n- xpix = 2\n- ypix = 2\n- width = 1\nCalculated height = 1.000000\n",
         depthRange},
        // Division by zero in each of the four derivations.
        {{"-w", "4", "-h", "0", "-y", "240", "out.ppm"}, "- width = 4\n- height = 0\n- ypix = 240\n",
         "Can't calculate xpix: division by zero"},
        {{"-w", "0", "-h", "9", "-x", "100", "out.ppm"}, "- width = 0\n- height = 9\n- xpix = 100\n",
         "Can't calculate ypix: division by zero"},
        {{"-x", "320", "-y", "0", "-h", "3", "out.ppm"}, "- xpix = 320\n- ypix = 0\n- height = 3\n",
         "Can't calculate width: division by zero"},
        {{"-x", "0", "-y", "240", "-w", "4", "out.ppm"}, "- xpix = 0\n- ypix = 240\n- width = 4\n",
         "Can't calculate height: division by zero"},
        // A derived count that truncates outside 1..2147483647 gets no "Calculated" line.
        {{"-w", "1", "-h", "3", "-y", "2", "out.ppm"}, "- width = 1\n- height = 3\n- ypix = 2\n",
         "Calculated xpix is not from 1 to 2147483647"},
        {{"-w", "-4", "-h", "3", "-y", "240", "out.ppm"}, "- width = -4\n- height = 3\n- ypix = 240\n",
         "Calculated xpix is not from 1 to 2147483647"},
        {{"-w", "1", "-h", "1e10", "-x", "1", "out.ppm"}, "- width = 1\n- height = 1\n- xpix = 1\n",
         "Calculated ypix is not from 1 to 2147483647"},
        {{"-w", "2147483648", "-h", "1", "-y", "1", "out.ppm"},
         "- width = 2147483648\n- height = 1\n- ypix = 1\n",
         "Calculated xpix is not from 1 to 2147483647"},
        {{"-w", "nan", "-h", "1", "-y", "1", "out.ppm"}, "- width = 0\n- height = 1\n- ypix = 1\n",
         "Calculated xpix is not from 1 to 2147483647"},
        // Pixel counts as given, or beside a derived size.
        {{"-x", "0", "out.ppm"}, "- xpix = 0\n", "xpix must be from 1 to 2147483647"},
        {{"-x", "-5", "out.ppm"}, "- xpix = -5\n", "xpix must be from 1 to 2147483647"},
        {{"-y", "0", "out.ppm"}, "- ypix = 0\n", "ypix must be from 1 to 2147483647"},
        {{"-y", "2147483648", "out.ppm"}, "- ypix = 2147483648\n", "ypix must be from 1 to 2147483647"},
        {{"-y", "4294967297", "out.ppm"}, "- ypix = 4294967297\n", "ypix must be from 1 to 2147483647"},
        {{"-h", "1", "-x", "0", "-y", "3", "out.ppm"},
         "- height = 1\n- xpix = 0\n- ypix = 3\nCalculated width = 0.000000\n",
         "xpix must be from 1 to 2147483647"},
        // No output operand: refused after the dimensions are checked.
        {{}, "", noOutput},
        {{"-x", "4"}, "- xpix = 4\n", noOutput},
        {{"-w", "4", "-h", "3", "-y", "240"},
         "- width = 4\n- height = 3\n- ypix = 240\nCalculated xpix = 320\n", noOutput},
        {{"-x", "0"}, "- xpix = 0\n", "xpix must be from 1 to 2147483647"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(::testing::PrintToString(r.args));
        // A run writes its lines and getopt its diagnostics to standard error.
        const std::string lines =
            capturedStderr([&] { expectFatal([&] { readReportingTo(r.args, stderr); }, r.message); });
        EXPECT_EQ(lines, r.lines);
    }
}

// CommandLine_scan is the part scenecheck shares: the same reading, with the
// refusals returned instead of raised, no output operand needed and no lines
// without a report stream.
TEST(CommandLineScan, ReturnsWhatCommandLineReadWouldRefuse)
{
    struct Case {
        std::vector<std::string> args;
        long rejected;
        std::string refusal;
        int firstOperand;
    };
    const Case cases[] = {
        {{}, 0, "", 1},
        {{"-q", "scene", "more"}, 0, "", 2},
        {{"-k", "-x", "0"}, 1, "", 4},
        {{"-r", "-1", "-x", "0"}, 0, "reflectionDepth must be from 0 to 10000000", 5},
        {{"-x", "0"}, 0, "xpix must be from 1 to 2147483647", 3},
        {{"-w", "4", "-h", "0", "-y", "3"}, 0, "Can't calculate xpix: division by zero", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Arguments args("scenecheck", c.args);
        CommandLineScan scan{};
        const std::string err = capturedStderr([&] { scan = CommandLine_scan(args.argc(), args.argv(), nullptr); });
        EXPECT_EQ(scan.rejectedOptions, c.rejected);
        EXPECT_EQ(scan.refusal ? scan.refusal->what() : std::string(), c.refusal);
        EXPECT_EQ(scan.firstOperand, c.firstOperand);
        // Only getopt's own diagnostic, for the rejected option.
        EXPECT_EQ(err.empty(), c.rejected == 0) << err;
    }
}

TEST(CommandLineScan, DerivesTheMissingDimensionAsARunDoes)
{
    Arguments args("scenecheck", {"-w", "4", "-h", "3", "-y", "240"});
    const CommandLineScan scan = CommandLine_scan(args.argc(), args.argv(), nullptr);
    EXPECT_FALSE(scan.refusal.has_value());
    EXPECT_EQ(scan.parameters.pixelWidth, 320);
    EXPECT_EQ(scan.parameters.pixelHeight, 240);
    EXPECT_EQ(scan.parameters.worldWidth, 4.0f);
}

// tracer as a process: the banner, the option lines, the derived dimension,
// and one run for each kind of refusal made before standard input is read
// (every refusal is checked in-process, in CommandLineTest).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TracerRun.h"
#include "tracer/UsageText.h"

namespace {

// What follows the command line's lines when standard input holds no scene:
// the empty scene is a syntax error at line 1, and without a camera no World
// can be built.
const std::string afterCommandLine = "** line 1:parse error\n0 Aborting...\n";
const int afterCommandLineStatus = 1;

struct LinesCase {
    std::vector<std::string> options;  // the operand out.ppm follows them
    std::string lines;                 // what the command line writes after the banner
};

ProcessResult runTracer(std::vector<std::string> args)
{
    return runProcess(TRACER_BIN, args, std::string());
}

ProcessResult runWithOperand(std::vector<std::string> options)
{
    options.push_back("out.ppm");
    return runTracer(options);
}

void expectAcceptedCommandLine(const std::vector<LinesCase>& cases)
{
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ProcessResult result = runWithOperand(c.options);
        EXPECT_EQ(result.err, tracerBanner + c.lines + afterCommandLine);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, afterCommandLineStatus);
    }
}

struct RefusedCase {
    std::vector<std::string> args;
    std::string lines;    // what the run writes after the banner, before the message
    std::string message;  // the fatal message
};

void expectRefused(const std::vector<RefusedCase>& cases)
{
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = runTracer(c.args);
        EXPECT_EQ(result.err, tracerBanner + c.lines + c.message + " Aborting...\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 1);
    }
}

}  // namespace

TEST(TracerProcess, WritesEachOptionsLineAsTheOptionComes)
{
    expectAcceptedCommandLine({
        {{}, ""},
        {{"-q"}, "- No Shadows or Reflecions will be used\n"},
        {{"-t"}, ""},
        {{"-r", "7"}, "- reflectionDepth = 7\n"},
        {{"-r", "0"}, "- reflectionDepth = 0\n"},
        {{"-r", "10000000"}, "- reflectionDepth = 10000000\n"},
        {{"-r", "3abc"}, "- reflectionDepth = 3\n"},
        {{"-z", "0.1"}, "- Zoom value = 0.100000\n"},
        {{"-z", "abc"}, "- Zoom value = 0.000000\n"},
        {{"-z", "-2.5e1"}, "- Zoom value = -25.000000\n"},
        {{"-x", "320"}, "- xpix = 320\n"},
        {{"-y", "17"}, "- ypix = 17\n"},
        // The lines show the integer reading of the sizes.
        {{"-w", "1.5"}, "- width = 1\n"},
        {{"-h", "2.7"}, "- height = 2\n"},
        {{"-w", "0"}, "- width = 0\n"},
        {{"-q", "-r", "2", "-q", "-r", "4"},
         "- No Shadows or Reflecions will be used\n- reflectionDepth = 2\n"
         "- No Shadows or Reflecions will be used\n- reflectionDepth = 4\n"},
        {{"-qtr9"}, "- No Shadows or Reflecions will be used\n- reflectionDepth = 9\n"},
    });
}

TEST(TracerProcess, DerivesTheFirstMissingDimensionOfThree)
{
    expectAcceptedCommandLine({
        {{"-w", "4", "-h", "3", "-y", "240"},
         "- width = 4\n- height = 3\n- ypix = 240\nCalculated xpix = 320\n"},
        {{"-w", "16", "-h", "9", "-x", "100"},
         "- width = 16\n- height = 9\n- xpix = 100\nCalculated ypix = 56\n"},
        {{"-x", "320", "-y", "240", "-w", "4"},
         "- xpix = 320\n- ypix = 240\n- width = 4\nCalculated height = 3.000000\n"},
        // The quotient is printed before it is narrowed to float.
        {{"-h", "1", "-x", "100", "-y", "3"},
         "- height = 1\n- xpix = 100\n- ypix = 3\nCalculated width = 33.333333\n"},
        // Repetitions count: three dimension options, two of them -x.
        {{"-x", "100", "-x", "200", "-y", "50"},
         "- xpix = 100\n- xpix = 200\n- ypix = 50\nCalculated width = 4.000000\n"},
        {{"-x", "10", "-x", "20", "-x", "30"},
         "- xpix = 10\n- xpix = 20\n- xpix = 30\nCalculated ypix = 30\n"},
        // The real sizes count, not their integer lines.
        {{"-w", "1.5", "-h", "1", "-y", "100"},
         "- width = 1\n- height = 1\n- ypix = 100\nCalculated xpix = 150\n"},
        {{"-x", "1", "-y", "2", "-w", "3", "-h", "4"},
         "- xpix = 1\n- ypix = 2\n- width = 3\n- height = 4\n"},
        {{"-x", "100", "-w", "3"}, "- xpix = 100\n- width = 3\n"},
        {{"-x", "1", "-x", "2", "-x", "3", "-x", "4"},
         "- xpix = 1\n- xpix = 2\n- xpix = 3\n- xpix = 4\n"},
    });
}

TEST(TracerProcess, DimensionCountWrapsAtEightBits)
{
    // 256 repetitions wrap the count back to 0, so three more options derive.
    std::vector<std::string> options;
    std::string lines;
    for (int i = 0; i < 256; ++i) {
        options.insert(options.end(), {"-w", "2"});
        lines += "- width = 2\n";
    }
    options.insert(options.end(), {"-w", "3", "-x", "10", "-y", "20"});
    lines += "- width = 3\n- xpix = 10\n- ypix = 20\nCalculated height = 6.000000\n";
    expectAcceptedCommandLine({{options, lines}});
}

// getopt's diagnostic names the program as started, so this run stands alone
// (the valgrind run of these tests leaves it out).
TEST(TracerProcess, RejectedOptionsEndWithTheUsageText)
{
    const std::string program = TRACER_BIN;
    expectRefused({
        {{"-x", "5", "-k", "-q", "out.ppm"},
         "- xpix = 5\n" + program + ": invalid option -- 'k'\n" +
             "- No Shadows or Reflecions will be used\n1 Commandline error(s)\n" + usageText,
         ""},
    });
}

TEST(TracerProcess, RefusedValuesAndAMissingOperandEndTheRunBeforeTheScene)
{
    expectRefused({
        {{"-r", "-1", "out.ppm"}, "- reflectionDepth = -1\n", "reflectionDepth must be from 0 to 10000000"},
        {{"-w", "4", "-h", "0", "-y", "240", "out.ppm"}, "- width = 4\n- height = 0\n- ypix = 240\n",
         "Can't calculate xpix: division by zero"},
        {{}, "", "Can't open PPM-file for output"},
    });
}

// vecdemo as a process: everything on standard output, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Process.h"

namespace {

struct DemoCase {
    std::vector<std::string> operands;
    std::string out;
    int status;
};

const std::string usage = "Usage: vecdemo x1 y1 z1 x2 y2 z2\n";

// "Skal\xE4" "rprod" keeps the a-umlaut a single byte 0xE4.
const DemoCase demoCases[] = {
    {{"1", "0", "0", "0", "1", "0"},
     "(1.000000 0.000000 0.000000)\n"
     "(0.000000 1.000000 0.000000)\n"
     "Skal\xE4" "rprod.: 0.000000\n"
     "Kryssprod.: (0.000000 0.000000 1.000000)\n"
     "v1 Nomerad: (1.000000 0.000000 0.000000)\n",
     0},
    // first x second, not the other way round
    {{"0", "1", "0", "1", "0", "0"},
     "(0.000000 1.000000 0.000000)\n"
     "(1.000000 0.000000 0.000000)\n"
     "Skal\xE4" "rprod.: 0.000000\n"
     "Kryssprod.: (0.000000 0.000000 -1.000000)\n"
     "v1 Nomerad: (0.000000 1.000000 0.000000)\n",
     0},
    {{"3", "0", "4", "1", "1", "1"},
     "(3.000000 0.000000 4.000000)\n"
     "(1.000000 1.000000 1.000000)\n"
     "Skal\xE4" "rprod.: 7.000000\n"
     "Kryssprod.: (-4.000000 1.000000 3.000000)\n"
     "v1 Nomerad: (0.600000 0.000000 0.800000)\n",
     0},
    // The fatal message completes the line its label began.
    {{"0", "0", "0", "1", "2", "3"},
     "(0.000000 0.000000 0.000000)\n"
     "(1.000000 2.000000 3.000000)\n"
     "Skal\xE4" "rprod.: 0.000000\n"
     "Kryssprod.: (0.000000 0.000000 0.000000)\n"
     "v1 Nomerad: Can't normalize zero vector Aborting...\n",
     1},
    // strtol: 2.9 counts as 2, abc as 0, " -3x" as -3; values limited to 32 bits.
    {{"2.9", "abc", " -3x", "2147483648", "-99999999999", "1"},
     "(2.000000 0.000000 -3.000000)\n"
     "(2147483647.000000 -2147483648.000000 1.000000)\n"
     "Skal\xE4" "rprod.: 4294967291.000000\n"
     "Kryssprod.: (-6442450944.000000 -6442450943.000000 -4294967296.000000)\n"
     "v1 Nomerad: (0.554700 0.000000 -0.832050)\n",
     0},
    {{}, usage, 1},
    {{"1", "2", "3", "4", "5"}, usage, 1},
    {{"1", "2", "3", "4", "5", "6", "7"}, usage, 1},
};

}  // namespace

TEST(VecdemoProcess, PrintsTheVectorArithmeticOnStandardOutput)
{
    for (const DemoCase& c : demoCases) {
        const ProcessResult result = runProcess(VECDEMO_BIN, c.operands);
        SCOPED_TRACE(::testing::PrintToString(c.operands));
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, c.status);
    }
}

// What the tests of the Python tools share: a run of a script from tools/ with
// the python3 found at configure time, and the checks on its argument handling.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

// Runs tools/<script> with args in workingDirectory, nothing on standard input.
inline ProcessResult runTool(const std::string& script, const std::vector<std::string>& args,
                             const std::string& workingDirectory)
{
    std::vector<std::string> command{std::string(SOURCE_DIR) + "/tools/" + script};
    command.insert(command.end(), args.begin(), args.end());
    ProcessOptions options;
    options.workingDirectory = workingDirectory;
    return runProcess(PYTHON3_BIN, command, options);
}

struct ArgumentsCase {
    std::vector<std::string> args;
    bool help;  // asked for help: usage on standard output, status 0
};

// Each case in a fresh, empty directory: help goes to standard output with
// status 0, wrong arguments give the usage and an error line on standard error
// with status 2, and neither leaves anything behind.
inline void expectArgumentHandling(const std::string& script, const std::string& usageLine,
                                   const std::vector<ArgumentsCase>& cases)
{
    for (const ArgumentsCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        TempDir directory;
        const ProcessResult result = runTool(script, c.args, directory.path());
        if (c.help) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out.rfind(usageLine, 0), 0u) << result.out;
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind(usageLine, 0), 0u) << result.err;
            EXPECT_NE(result.err.find("\n" + script + ": error: "), std::string::npos) << result.err;
        }
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

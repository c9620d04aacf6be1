// A built program run as a whole process, timed as a user's run of it is:
// wall seconds from its start to its end, and its peak resident memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/Timing.h"

extern char** environ;

struct ProgramRun {
    bool succeeded;  // started, and ended with status 0
    double seconds;
    long peakKilobytes;
};

// Runs program with args (args[0] its name), standard input read from
// inputPath unless it is empty, and standard error, where progress lines
// go, on /dev/null.
inline ProgramRun timedProgram(const char* program, const std::vector<std::string>& args,
                               const std::string& inputPath = "")
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!inputPath.empty())
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    const bool started = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return {false, 0, 0};
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, secondsSince(start), usage.ru_maxrss};
}

// Runs one measurement in a child process, so that every measurement starts
// from fresh memory as a run of the tracer does, and hands its result back.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <type_traits>

#include "geometry/Error.h"

// What measure() returned in the child, or failed when the child gave back
// nothing whole; peakKilobytes is the child's peak resident memory.
template <typename Result, typename Measure>
Result inChild(Measure measure, const Result& failed, long& peakKilobytes)
{
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
    int channel[2];
    if (pipe(channel) != 0)
        std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Result result = measure();
        _exit(write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(channel[1]);
    Result result{};
    if (read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        result = failed;
    close(channel[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    peakKilobytes = usage.ru_maxrss;
    return result;
}

// inChild with standard error, where renders write their progress lines,
// sent to /dev/null; a fatal error in measure() gives failed.
template <typename Result, typename Measure>
Result inQuietChild(Measure measure, const Result& failed, long& peakKilobytes)
{
    const auto quietly = [&] {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        try {
            return measure();
        } catch (const FatalError&) {
            return failed;
        }
    };
    return inChild(quietly, failed, peakKilobytes);
}

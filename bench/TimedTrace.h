// A render timed as the benchmarks time it: trace alone, its progress lines
// sent to /dev/null meanwhile.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "bench/Timing.h"
#include "tracer/Tracer.h"

// Renders with trace and returns the bitmap, the caller's to delete, and the
// seconds it took in *seconds.
inline Bitmap timedTrace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
                         RenderOptions options, double* seconds)
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
    const auto start = std::chrono::steady_clock::now();
    const Bitmap bitmap = trace(world, width, height, reflectionDepth, quick, options);
    *seconds = secondsSince(start);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return bitmap;
}

// What the process-level tests of tracer share: its banner, and a run in a
// fresh directory with the image written to out.ppm (or another name) there.
#pragma once

#include <string>
#include <vector>

#include "support/Process.h"

// The four banner lines every run of tracer starts standard error with.
extern const std::string tracerBanner;

struct TracerRun {
    ProcessResult result;
    std::string image;  // the output file's bytes, empty when none was written
};

// Runs tracer with the options and the output name, the scene on standard
// input, in a fresh working directory.
TracerRun runTracer(const std::string& scene, std::vector<std::string> options,
                    const std::string& output = "out.ppm");

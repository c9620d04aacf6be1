// The tracer's command line: options, the derived image dimension and the
// output operand, read and checked into the settings of one run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tracer/Parameters.h"

struct CommandLine {
    Parameters parameters;
    int32_t reflectionDepth;
    int quick;
    const char* outputPath;  // the first operand; never null
};

// Scans argv with getopt (restarting it, so it may be called more than once),
// writing each option's line, a derived dimension's line and, after rejected
// options, the usage text to report. Raises a FatalError for rejected options
// (empty message), values the run cannot use, and a missing output operand.
CommandLine CommandLine_read(int argc, char** argv, std::FILE* report);

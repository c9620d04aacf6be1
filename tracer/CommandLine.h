// The tracer's command line: options, the derived image dimension and the
// output operand, read and checked into the settings of one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "geometry/Error.h"

#include "tracer/Parameters.h"

struct CommandLine {
    Parameters parameters;
    int32_t reflectionDepth;
    int quick;
    const char* outputPath;  // the first operand; never null
};

// The options of a run as read and checked, for any program that takes the
// tracer's options.
struct CommandLineScan {
    long rejectedOptions;  // options getopt refused, having said so itself
    std::optional<FatalError> refusal;  // why a run cannot use the values, as raised
    Parameters parameters; // with the derived dimension, unless refused
    int32_t reflectionDepth;
    int quick;
    int firstOperand;      // argv's index of the first operand
};

// Scans argv with getopt (restarting it) as CommandLine_read does, writing
// each option's line and a derived dimension's line to report unless it is
// null; after rejected options nothing is derived or checked. Raises nothing.
CommandLineScan CommandLine_scan(int argc, char** argv, std::FILE* report);

// Scans argv with getopt (restarting it, so it may be called more than once),
// writing each option's line, a derived dimension's line and, after rejected
// options, the usage text to report. Raises a FatalError for rejected options
// (empty message), values the run cannot use, and a missing output operand.
CommandLine CommandLine_read(int argc, char** argv, std::FILE* report);

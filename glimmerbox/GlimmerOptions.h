// glimmerbox's command line: GNU-style options, the scene operand and the
// picture's name, read and checked into the settings of one run.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "glimmerbox/OutputName.h"
#include "glimmerbox/ViewPlane.h"
#include "tracer/Picture.h"

// A command line that cannot be run; the message says why, for
// "glimmerbox: <message>" and the hint to --help.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct GlimmerOptions {
    enum Request { RENDER, HELP, VERSION } request;
    std::string scenePath;   // "-" for standard input
    std::string outputPath;
    PictureFormat format;
    int32_t width;           // the whole picture, in pixels
    int32_t height;
    ViewPlane view;
    int32_t reflectionDepth;
    int quick;
    // The picture's rays a pixel across and down, and the rectangle rendered.
    Picture picture;
    int threadCount;         // for the parse, the World, the checker's look and the render
    bool quiet;              // errors only
};

// Reads argv (getopt_long, restarted, so it may be called more than once;
// operands may come anywhere). Raises UsageError for what cannot be run:
// unknown options, values out of range, no scene or more than one, an output
// name that is neither ".png" nor ".ppm". With --help or --version nothing
// else is checked.
GlimmerOptions GlimmerOptions_read(int argc, char** argv);

// The text --help prints.
extern const char* const GlimmerOptions_help;

// In-process renders for tests: a scene text read into a World as a run reads
// it, and trace with what it writes to standard error and the fatal error it
// ends with.
#pragma once

#include <cstdint>
#include <string>

#include "render/RenderOptions.h"
#include "render/World.h"
#include "tracer/Parameters.h"

struct Rendered {
    std::string pixels;  // the bitmap's bytes, row 0 first; empty after a fatal error
    std::string err;     // what was written to standard error meanwhile
    std::string fatal;   // the message of the fatal error that ended it, empty for none

    bool operator==(const Rendered&) const = default;
};

// The World that parse builds from scene with the view settings of a run;
// a fatal error leaves as FatalError, a syntax error is reported on standard
// error and leaves what was completed.
WorldHandle worldFromScene(const std::string& scene, Parameters view);

// trace(world, ...) with standard error and a fatal error caught.
Rendered renderWorld(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
                     RenderOptions options = RenderOptions_default());

// How a scene is read, as tests, benchmarks and glimmerbox choose it; tracer
// reads with the defaults. No choice here changes what the parse builds or
// the syntax error it returns.
#pragma once

#include <cstddef>

#include "scene/SceneNotes.h"

struct ParseOptions {
    int threadCount;   // threads building the scene; 1 is the plain one-thread parse
    size_t chunkSize;  // bytes of scene text a thread takes on at a time
    // Writes nothing to standard error: neither the syntax error's line nor
    // the pixel lines of a plain image map.
    bool silent = false;
    // When set, what the parse notices goes there (it starts empty).
    SceneNotes* notes = nullptr;
};

// As many threads as the processors the process may run on, and chunks large
// enough that starting one costs nothing next to reading it.
ParseOptions ParseOptions_default();

// How a scene is read, as tests, benchmarks, tracer and glimmerbox choose it.
// No choice here changes what the parse builds (compact only changes its
// form) or the syntax error it returns.
#pragma once

#include <cstddef>

#include "scene/SceneNotes.h"

struct CompactScene;

struct ParseOptions {
    int threadCount;   // threads building the scene; 1 is the plain one-thread parse
    size_t chunkSize;  // bytes of scene text a thread takes on at a time
    // Writes nothing to standard error: neither the syntax error's line nor
    // the pixel lines of a plain image map.
    bool silent = false;
    // When set, what the parse notices goes there (it starts empty).
    SceneNotes* notes = nullptr;
    // When set, the objects go there, in the order the scene names them,
    // instead of onto global_objectList, and each one's records are dropped
    // as soon as it has what it keeps of them: only a World made from it
    // reads them. The scene is the same, object for object.
    CompactScene* compact = nullptr;
};

// As many threads as the processors the process may run on, and chunks large
// enough that starting one costs nothing next to reading it.
ParseOptions ParseOptions_default();

// How a scene is read, as tests and benchmarks choose it; tracer reads with
// the defaults. No choice here changes what the parse builds or reports.
#pragma once

#include <cstddef>

struct ParseOptions {
    int threadCount;   // threads building the scene; 1 is the plain one-thread parse
    size_t chunkSize;  // bytes of scene text a thread takes on at a time
};

// As many threads as the processors the process may run on, and chunks large
// enough that starting one costs nothing next to reading it.
ParseOptions ParseOptions_default();

// How a render is carried out, as tests and benchmarks choose it; tracer runs
// with the defaults. No choice here changes a byte of the output.
#pragma once

struct RenderOptions {
    int threadCount;  // threads rendering rows; 1 is the plain in-order loop
};

// As many threads as the processors the process may run on.
RenderOptions RenderOptions_default();

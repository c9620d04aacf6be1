// glimmerbox: renders a scene file to a PNG or PPM picture, with anti-aliasing,
// a progress bar and the scene's errors shown where they stand.
#include <cstdio>
#include <new>

#include "glimmerbox/GlimmerProgram.h"
#include "image/TemporaryFile.h"

int main(int argc, char** argv)
{
    // From here on a signal that ends the run leaves no temporary file behind.
    TemporaryFile_removeOnSignals();
    try {
        return GlimmerProgram_run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "glimmerbox: Out of memory\n");
    }
    return 1;
}

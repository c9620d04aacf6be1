// tracer: reads a scene on standard input and writes the image, raw PPM or
// PNG, to the path named on the command line.
#include <cstdio>
#include <new>

#include "geometry/Error.h"
#include "image/TemporaryFile.h"
#include "tracer/Tracer.h"

int main(int argc, char** argv)
{
    // From here on a signal that ends the run leaves no temporary file behind.
    TemporaryFile_removeOnSignals();
    // The failure is copied out of its handler before the process ends, so no
    // exception is still being handled at exit, half-reachable to a leak checker.
    FatalError failure("");
    try {
        return Tracer_run(argc, argv);
    } catch (const FatalError& e) {
        failure = e;
    } catch (const std::bad_alloc&) {
        // The few standard containers of a run end it like the allocations
        // that check their own results.
        failure = FatalError("Out of memory");
    }
    // The scanner's own failures: the message alone, status 2.
    if (failure.status() == 2) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 2;
    }
    Error_printErrorAndExit(failure.what());
}

// tracer: reads a scene on standard input and writes a raw PPM image to the
// path named on the command line.
#include <cstdio>

#include "geometry/Error.h"
#include "tracer/Tracer.h"

int main(int argc, char** argv)
{
    try {
        return Tracer_run(argc, argv);
    } catch (const FatalError& e) {
        // The scanner's own failures: the message alone, status 2.
        if (e.status() == 2) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
        Error_printErrorAndExit(e.what());
    }
}

#include "tracer/Tracer.h"

#include <cstdio>

#include "tracer/CommandLine.h"

void printWelcomeMessage()
{
    std::fprintf(stderr,
                 "********************************************\n"
                 "* Glimmerbox v0.8                          *\n"
                 "* Who knew nice code could be this fast... *\n"
                 "********************************************\n\n");
    std::fflush(stderr);
}

int Tracer_run(int argc, char** argv)
{
    printWelcomeMessage();
    [[maybe_unused]] const CommandLine commandLine = CommandLine_read(argc, argv, stderr);
    // Still to come, in this order: the scene read from standard input with
    // commandLine.parameters, the World built from it, trace with the
    // reflection depth and quick flag, and the image written to
    // commandLine.outputPath.
    std::fprintf(stderr, "tracer: scene reading is not built yet\n");
    return 1;
}

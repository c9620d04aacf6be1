/*
 * Runs the tracer's program once in a directory of its own and returns its result and image bytes
 * in memory, so that callers need no access to that directory.
 */
#include "support/TracerRun.h"

#include <filesystem>

const std::string tracerBanner =
    "********************************************\n"
    "* Glimmerbox v0.8                          *\n"
    "* Who knew nice code could be this fast... *\n"
    "********************************************\n\n";

TracerRun runTracer(const std::string& scene, std::vector<std::string> options, const std::string& output)
{
    TempDir directory;
    // The output name goes last, after all options.
    options.push_back(output);
    ProcessOptions processOptions;
    processOptions.input = scene;
    processOptions.workingDirectory = directory.path();
    TracerRun run{runProcess(TRACER_BIN, options, processOptions), {}};
    // A refused or failed run may leave no file; image then stays empty.
    if (std::filesystem::exists(directory.file(output)))
        run.image = readFile(directory.file(output));
    return run;
}

/*
 * Reads the command line with the tracer's own scan, loads one scene as text, checks it, and
 * prints the findings before the summary. The exit status comes from the findings alone, so a
 * scene with nothing but warnings still ends with 0.
 */
#include "scenecheck/CheckProgram.h"

#include <cstdio>
#include <string>

#include "scenecheck/SceneCheck.h"
#include "scenecheck/SceneText.h"
#include "tracer/CommandLine.h"

namespace {

constexpr int usageStatus = 2;

int usage()
{
    std::fprintf(stderr,
                 "usage: scenecheck [-q] [-t] [-r reflectionDepth] [-z zoom] [-x xpix] [-y ypix] [-w width]\n"
                 "                  [-h height] [scene-file]\n"
                 "Checks the scene file, or standard input, as tracer with the same options would read it.\n");
    return usageStatus;
}

}  // namespace

int CheckProgram_run(int argc, char** argv)
{
    const CommandLineScan options = CommandLine_scan(argc, argv, nullptr);
    if (options.rejectedOptions > 0)
        return usage();
    // Operands run from firstOperand to the end: with argc 4 and firstOperand 2 there are two of
    // them, one too many. None at all is allowed.
    if (argc - options.firstOperand > 1) {
        std::fprintf(stderr, "scenecheck: more than one scene file\n");
        return usage();
    }
    // No operand, or "-", is standard input. An input that cannot be read
    // leaves as a FatalError of status 2.
    SceneText scene(options.firstOperand < argc ? argv[options.firstOperand] : "-");
    const SceneCheck check = SceneCheck_run(scene.text(), options);
    for (const Finding& finding : check.findings)
        std::fputs(SceneCheck_format(scene.name(), finding).c_str(), stderr);
    std::fputs(check.summary.c_str(), stdout);
    return SceneCheck_hasError(check) ? 1 : 0;
}

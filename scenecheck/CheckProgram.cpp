#include "scenecheck/CheckProgram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "scenecheck/SceneCheck.h"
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

// The whole of stream, or false with errno set.
bool readAll(std::FILE* stream, std::string& text)
{
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, count);
    return std::ferror(stream) == 0;
}

// The scene at path, or on standard input when path is null; false after
// saying why it cannot be read.
bool readScene(const char* path, std::string& text)
{
    std::FILE* stream = path == nullptr ? stdin : std::fopen(path, "r");
    const bool read = stream != nullptr && readAll(stream, text);
    const int reason = errno;
    if (stream != nullptr && path != nullptr)
        std::fclose(stream);
    if (!read)
        std::fprintf(stderr, "scenecheck: cannot read %s: %s\n", path == nullptr ? "standard input" : path,
                     std::strerror(reason));
    return read;
}

}  // namespace

int CheckProgram_run(int argc, char** argv)
{
    const CommandLineScan options = CommandLine_scan(argc, argv, nullptr);
    if (options.rejectedOptions > 0)
        return usage();
    if (argc - options.firstOperand > 1) {
        std::fprintf(stderr, "scenecheck: more than one scene file\n");
        return usage();
    }
    const char* path = options.firstOperand < argc ? argv[options.firstOperand] : nullptr;
    std::string text;
    if (!readScene(path, text))
        return usageStatus;

    const SceneCheck check = SceneCheck_run(text, options);
    const std::string file = path == nullptr ? "<stdin>" : path;
    for (const Finding& finding : check.findings)
        std::fputs(SceneCheck_format(file, finding).c_str(), stderr);
    std::fputs(check.summary.c_str(), stdout);
    return SceneCheck_hasError(check) ? 1 : 0;
}

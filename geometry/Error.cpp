/*
 * Raising throws, so a caller can still catch the error; printing ends in std::exit, which flushes
 * the stream but unwinds nothing.
 */
#include "geometry/Error.h"

#include <cstdio>
#include <cstdlib>

// vecdemo builds this file with ERROR_STREAM=stdout.
#ifndef ERROR_STREAM
#define ERROR_STREAM stderr
#endif

void Error_raise(const std::string& message)
{
    throw FatalError(message);
}

void Error_printErrorAndExit(const char* message)
{
    std::fprintf(ERROR_STREAM, "%s Aborting...\n", message);
    std::exit(1);
}

// The usage text tracer writes after rejected options, for the command line's
// in-process tests and the process-level ones.
#pragma once

#include <string>

inline const std::string usageText =
    "usage: tracer <-flags>  files...\n"
    "Available flags are:\n"
    "-q = No Shadows or Reflecions will be used\n"
    "-r <reflectionDepth> = Set the reflectiondepth\n"
    "-z <zoom> = set zoom factor\n"
    "-x <xpix> = set # pixels in x-axel\n"
    "-y <ypix> = set # pixels in y-axel\n"
    "-w <width> = set picture width\n"
    "-h <height> = set picture height\n";

// The image maps the scenecheck tests' scenes name, written into the
// directory a test runs in.
#pragma once

#include <string>

#include "support/Process.h"

// globe.ppm (raw), checker.ppm (plain) and bad.ppm, which is no PPM file.
inline void writeImageMaps(const TempDir& directory)
{
    writeFile(directory.file("globe.ppm"), std::string("P6\n2 2\n255\n") + std::string(12, '\x80'));
    writeFile(directory.file("checker.ppm"), "P3\n2 2\n255\n0 0 0 255 255 255\n255 255 255 0 0 0\n");
    writeFile(directory.file("bad.ppm"), "P5\n");
}

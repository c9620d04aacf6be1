// Writes one benchmark scene to standard output, for running tracer by hand:
//   bench_generate spheres|mesh|mesh-floor|scanned|mirror-box|closed-box [size] [seed]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/SceneGenerator.h"

// Arguments are read by position, so a seed can only follow a size, even for the two box kinds,
// which take no size.
int main(int argc, char** argv)
{
    // With no argument the kind stays empty, matches no branch and ends at the usage message.
    const std::string kind = argc > 1 ? argv[1] : "";
    // Parsing stops at the first non-digit, so 1e6 gives 1.
    const long size = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
    const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261222;
    if (kind == "spheres")
        SceneGenerator_spheres(stdout, size, seed);
    else if (kind == "mesh")
        SceneGenerator_heightField(stdout, size, seed);
    else if (kind == "mesh-floor")
        SceneGenerator_heightFieldOverFloor(stdout, size, seed);
    else if (kind == "scanned")
        SceneGenerator_scannedMesh(stdout, size, seed);
    else if (kind == "mirror-box")
        SceneGenerator_mirrorBox(stdout, seed);
    else if (kind == "closed-box")
        SceneGenerator_closedMirrorBox(stdout, seed);
    else {
        // Standard output carries the scene text, so the message goes to standard error.
        std::fprintf(stderr, "usage: bench_generate spheres|mesh|mesh-floor|scanned|mirror-box|closed-box [size] [seed]\n");
        return 1;
    }
    return 0;
}

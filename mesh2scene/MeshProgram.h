// The mesh2scene program's run: a model file in, the scene text of its
// triangles out, or with --frame a whole scene that renders as it is.
#pragma once

#include <cstdint>
#include <cstdio>

struct MeshProgramStreams {
    std::FILE* out;  // the scene, without -o
    std::FILE* err;  // messages, and the progress line
    bool errIsTerminal;
    // Models of more triangles than this show their progress on a terminal.
    uint64_t progressAbove = 1000000;
};

// Returns the exit status: 0 when the scene was written, 1 when the model
// could not be read or the scene not written, 2 for a usage error.
int MeshProgram_run(int argc, char** argv, const MeshProgramStreams& streams);

// mesh2scene: writes the faces of a 3D model file as the triangles of a
// tracer scene, or a whole scene that shows the model.
#include <unistd.h>

#include <cstdio>
#include <new>

#include "image/TemporaryFile.h"
#include "mesh2scene/MeshProgram.h"

int main(int argc, char** argv)
{
    TemporaryFile_removeOnSignals();
    try {
        return MeshProgram_run(argc, argv, {stdout, stderr, isatty(STDERR_FILENO) == 1});
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mesh2scene: out of memory\n");
    }
    return 1;
}

// scenecheck: reads a scene as tracer would and says where and what is wrong
// with it, without rendering.
#include <cstdio>
#include <new>

#include "geometry/Error.h"
#include "scenecheck/CheckProgram.h"

int main(int argc, char** argv)
{
    // Only the scanner's own failures and memory can end a check early; the
    // input could not be read whole.
    try {
        return CheckProgram_run(argc, argv);
    } catch (const FatalError& e) {
        std::fprintf(stderr, "scenecheck: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "scenecheck: Out of memory\n");
    }
    return 2;
}

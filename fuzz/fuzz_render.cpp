// Fuzzes a whole run in small: any bytes as scene text, parsed into a World and
// rendered to a 4 x 3 image, once in quick mode and once with reflections.
#include <cstdint>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "geometry/Error.h"
#include "image/Bitmap.h"
#include "render/World.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

constexpr int32_t width = 4;
constexpr int32_t height = 3;

void render(const World* world, int32_t reflectionDepth, int quick)
{
    try {
        Bitmap_delete(trace(world, width, height, reflectionDepth, quick));
    } catch (const FatalError&) {
        // A fatal error ends a run normally; the sanitizers judge the rest.
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport_enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzSupport_namesOnlyScratchFiles(data, size))
        return -1;  // keeps the input out of the corpus
    FILE* input = FuzzSupport_openBytes(data, size);
    yyin = input;
    try {
        const WorldHandle world(parse(1.0f, width, height, 1.0f, 1.0f));
        render(world.get(), 0, 1);
        render(world.get(), 5, 0);
    } catch (const FatalError&) {
        // The scene, or the World built from it, was refused.
    }
    Scene_reset();
    std::fclose(input);
    return 0;
}

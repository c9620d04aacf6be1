// Fuzzes scenecheck against the tracer: any bytes as scene text, the checker's
// verdict against the tracer's parse, World_create and render on the same
// bytes, under a few small views: a plain one, the eye in the view plane
// (-z 0) with the middle pixel's corner at the eye, every pixel at the eye,
// and quick mode. A disagreement, about whether the run would end, on which
// line its syntax error is or at which pixel its render stops, aborts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "support/SceneVerdict.h"
#include "tracer/Parameters.h"

namespace {

struct View {
    Parameters parameters;
    int32_t reflectionDepth;
    int quick;
};

const View views[] = {
    {Parameters_create(1.0f, 1.0f, 1.0f, 4, 3), 5, 0},
    {Parameters_create(0.0f, 1.0f, 1.0f, 4, 4), 5, 0},
    {Parameters_create(0.0f, 0.0f, 0.0f, 2, 2), 2, 0},
    {Parameters_create(1.0f, 1.0f, 1.0f, 4, 4), 1, 1},
};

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
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const View& view : views) {
        CommandLineScan options{};
        options.parameters = view.parameters;
        options.reflectionDepth = view.reflectionDepth;
        options.quick = view.quick;
        if (!SceneVerdict_disagreement(text, options).empty())
            std::abort();
    }
    return 0;
}

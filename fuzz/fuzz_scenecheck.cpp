// Fuzzes scenecheck against the tracer: any bytes as scene text, the checker's
// verdict against the tracer's parse and World_create on the same bytes. A
// disagreement, about whether the run would end or on which line its syntax
// error is, aborts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "support/SceneVerdict.h"
#include "tracer/Parameters.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport_enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzSupport_namesOnlyScratchFiles(data, size))
        return -1;  // keeps the input out of the corpus
    CommandLineScan options{};
    options.parameters = Parameters_create(1.0f, 1.0f, 1.0f, 4, 3);
    options.reflectionDepth = 5;
    if (!SceneVerdict_disagreement(std::string(reinterpret_cast<const char*>(data), size), options).empty())
        std::abort();
    return 0;
}

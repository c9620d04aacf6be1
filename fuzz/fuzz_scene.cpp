// Fuzzes the scene scanner and parser: any bytes as scene text, read into the
// scene model as a run reads standard input.
#include <cstdint>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "geometry/Error.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport_enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* input = FuzzSupport_beginScene(data, size);
    if (input == nullptr)
        return -1;  // keeps the input out of the corpus
    Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 1.0f, 4, 3));
    try {
        yyparse();
    } catch (const FatalError&) {
        // A fatal error ends a run normally; the sanitizers judge the rest.
    }
    FuzzSupport_endScene(input);
    return 0;
}

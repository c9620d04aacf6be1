// Fuzzes the scene scanner and parser: any bytes as scene text, read into the
// scene model as a run reads standard input.
#include <cstdint>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "geometry/Error.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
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
    FILE* input = FuzzSupport_openBytes(data, size);
    global_parameters = Parameters_create(1.0f, 1.0f, 1.0f, 4, 3);
    global_objectList = ObjectList_createEmpty();
    global_lightList = LightList_createEmpty();
    global_background = Color{0, 0, 0};
    yyin = input;
    try {
        yyparse();
    } catch (const FatalError&) {
        // A fatal error ends a run normally; the sanitizers judge the rest.
    }
    Scene_reset();
    std::fclose(input);
    return 0;
}

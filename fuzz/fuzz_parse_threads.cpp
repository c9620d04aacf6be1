// Fuzzes the parse on several threads against the parse on one: any bytes as
// scene text, cut into chunks as small as the input's first byte says, must
// give the same result or fatal error, standard error and scene globals; and
// so must the parse into a compact scene, on one thread and several.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "geometry/CompactScene.h"
#include "geometry/Error.h"
#include "geometry/Object.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "tracer/Tracer.h"

namespace {

void appendObject(std::string& shows, const Object* object)
{
    const Bounds bounds = object->bounds(object);
    shows.append(reinterpret_cast<const char*>(&object->type), sizeof object->type);
    shows.append(reinterpret_cast<const char*>(&bounds), sizeof bounds);
    const float material[] = {object->reflection(object), object->diffuse(object)};
    shows.append(reinterpret_cast<const char*>(material), sizeof material);
}

// What one parse shows, into a compact scene when asked; the objects (in the
// order of global_objectList) and lights by their bounds and values.
std::string parseShows(const uint8_t* data, size_t size, ParseOptions options, const char* errorsPath,
                       bool compact = false)
{
    CompactScene compactScene;
    if (compact)
        options.compact = &compactScene;
    FILE* input = FuzzSupport_beginScene(data, size);
    Tracer_prepareScene(Parameters_create(1.0f, 1.0f, 1.0f, 4, 3));
    std::fflush(stderr);
    const int savedErrors = dup(STDERR_FILENO);
    FILE* errors = std::fopen(errorsPath, "w+");
    dup2(fileno(errors), STDERR_FILENO);
    std::string shows;
    try {
        shows = std::to_string(yyparseWithOptions(options));
    } catch (const FatalError& error) {
        shows = std::string("fatal ") + error.what();
    }
    std::fflush(stderr);
    dup2(savedErrors, STDERR_FILENO);
    close(savedErrors);
    std::rewind(errors);
    for (int c; (c = std::fgetc(errors)) != EOF;)
        shows += static_cast<char>(c);
    std::fclose(errors);
    for (ObjectList list = global_objectList; list != nullptr; list = list->next)
        appendObject(shows, list->object);
    for (auto segment = compactScene.segments.rbegin(); segment != compactScene.segments.rend(); ++segment)
        for (size_t k = segment->count; k-- > 0;) {
            CompactRecords records;
            appendObject(shows, CompactSegment_records(*segment, CompactSegment_object(*segment, k), records));
        }
    for (LightList list = global_lightList; list != nullptr; list = list->next)
        shows.append(reinterpret_cast<const char*>(&list->light), sizeof list->light);
    shows.append(reinterpret_cast<const char*>(&global_camera), sizeof global_camera);
    shows.append(reinterpret_cast<const char*>(&global_background), sizeof global_background);
    shows += std::to_string(linecount);
    FuzzSupport_endScene(input);
    return shows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport_enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || !FuzzSupport_namesOnlyScratchFiles(data, size))
        return -1;
    const size_t chunkSize = 1 + data[0] % 64;
    const std::string one = parseShows(data + 1, size - 1, {1, chunkSize}, "errors-one");
    const int threadCount = 2 + data[0] % 3;
    const std::string many = parseShows(data + 1, size - 1, {threadCount, chunkSize}, "errors-many");
    if (one != many)
        std::abort();
    if (parseShows(data + 1, size - 1, {1, chunkSize}, "errors-one", true) != one ||
        parseShows(data + 1, size - 1, {threadCount, chunkSize}, "errors-many", true) != one)
        std::abort();
    return 0;
}

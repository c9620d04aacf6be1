#include "tracer/Tracer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "geometry/Arena.h"
#include "image/OutputFile.h"
#include "image/PNGFile.h"
#include "image/PPMFile.h"
#include "scene/Baseparse.h"
#include "tracer/CommandLine.h"

void printWelcomeMessage()
{
    std::fprintf(stderr,
                 "********************************************\n"
                 "* Glimmerbox v0.8                          *\n"
                 "* Who knew nice code could be this fast... *\n"
                 "********************************************\n\n");
    std::fflush(stderr);
}

namespace {

// Reads the scene on standard input into the globals with the run's view
// settings and builds the World from them; parseResult is yyparse's. As the
// scene's last reader the run keeps its objects in compact form, which the
// World takes over, so that no object's records outlive its parse (the
// global object list stays empty); the World releases the light list once
// read, to make room for the hierarchy, and global_lightList is left empty.
World* readScene(Parameters parameters, int& parseResult)
{
    Tracer_prepareScene(parameters);
    CompactScene scene;
    ParseOptions parse = ParseOptions_default();
    parse.compact = &scene;
    parseResult = yyparseWithOptions(parse);
    WorldOptions options;
    options.releasedLists = &global_listArena;
    World* world = World_createFromScene(scene, global_lightList, global_camera, global_background,
                                         options);
    global_lightList = LightList_createEmpty();
    return world;
}

// A path ending in ".png", in any case, gets a PNG; every other path raw PPM.
void writeImage(const char* path, FILE* stream, Bitmap image)
{
    const size_t length = std::strlen(path);
    if (length >= 4 && strcasecmp(path + length - 4, ".png") == 0)
        PNGFile_writeBitmap(PNGFile{stream}, image);
    else
        PPMFile_writeBitmap(PPMFile{stream, 1}, image);
}

}  // namespace

void Tracer_prepareScene(Parameters parameters)
{
    global_parameters = parameters;
    global_objectList = ObjectList_createEmpty();
    global_lightList = LightList_createEmpty();
    global_background = Color{0, 0, 0};
}

World* parse(float zoom, int32_t pixelWidth, int32_t pixelHeight, float worldWidth, float worldHeight)
{
    Tracer_prepareScene(Parameters_create(zoom, worldWidth, worldHeight, pixelWidth, pixelHeight));
    yyparse();
    return World_create(global_objectList, global_lightList, global_camera, global_background);
}

int Tracer_run(int argc, char** argv)
{
    printWelcomeMessage();
    const CommandLine commandLine = CommandLine_read(argc, argv, stderr);
    // Opened before the scene is read, so an unwritable target, or one that is
    // the scene or no image, fails at once.
    OutputFile output(commandLine.outputPath, SceneSource_standardInput(), "tracer");

    const Parameters p = commandLine.parameters;
    int parseResult;
    const WorldHandle world(readScene(p, parseResult));
    const OwnedBitmap image(
        trace(world.get(), p.pixelWidth, p.pixelHeight, commandLine.reflectionDepth, commandLine.quick));
    std::fprintf(stderr, "100%% - done!\n");

    writeImage(commandLine.outputPath, output.stream(), image.get());
    output.commit();
    // A scene that was not read whole is still rendered, but the run has failed.
    return parseResult == 0 ? 0 : 1;
}

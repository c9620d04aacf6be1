#include "glimmerbox/GlimmerProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "geometry/Arena.h"
#include "geometry/Error.h"
#include "glimmerbox/GlimmerOptions.h"
#include "glimmerbox/ProgressBar.h"
#include "image/OutputFile.h"
#include "image/PNGFile.h"
#include "image/PPMFile.h"
#include "scene/Baseparse.h"
#include "scenecheck/SceneCheck.h"
#include "scenecheck/SceneScreen.h"
#include "scenecheck/SceneText.h"
#include "tracer/Picture.h"
#include "tracer/Tracer.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const version = "glimmerbox 1.0\n";

// The view settings the camera takes: the large picture's pixels when every
// pixel has N x N rays.
Parameters cameraParameters(const GlimmerOptions& options)
{
    const int32_t n = options.picture.samples;
    return Parameters_create(options.view.zoom, options.view.width, options.view.height, options.width * n,
                             options.height * n);
}

// The tracer's options that render the large picture, as the checker judges them.
CommandLineScan checkerOptions(const GlimmerOptions& options)
{
    CommandLineScan scan{};
    scan.parameters = cameraParameters(options);
    scan.reflectionDepth = options.reflectionDepth;
    scan.quick = options.quick;
    return scan;
}

// The path the picture is written to: a symbolic link's target, so that the
// picture replaces it only once it is whole and the link stays.
std::string writtenPath(const std::string& path)
{
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
    return target ? std::string(target.get()) : path;
}

// The scene, read as tracer reads it but silently, on the run's threads, into
// a compact scene and a World that counts its rays. Null when the scene has a
// syntax error or a fatal error ends the reading or the World, which is then
// fault. With notes, *objectsMayFind is the screen's look at the objects,
// taken before the World's build releases them.
WorldHandle readScene(SceneText& scene, const GlimmerOptions& options, RayCounter& rays, SceneNotes* notes,
                      bool* objectsMayFind, std::optional<FatalError>& fault)
{
    Tracer_prepareScene(cameraParameters(options));
    yyin = scene.stream();
    CompactScene objects;
    ParseOptions parse = ParseOptions_default();
    parse.threadCount = options.threadCount;
    parse.silent = true;
    parse.notes = notes;
    parse.compact = &objects;
    WorldOptions build;
    build.threadCount = options.threadCount;
    build.rayCount = &rays;
    // The run reads the lists no more: they make room for the hierarchy.
    build.releasedLists = &global_listArena;
    try {
        if (yyparseWithOptions(parse) != 0)
            return nullptr;
        if (notes != nullptr)
            *objectsMayFind =
                SceneScreen_objectsMayFind(*notes, ObjectSource(objects), global_camera, global_lightList);
        WorldHandle world(World_createFromScene(objects, global_lightList, global_camera, global_background, build));
        // The lights' nodes were released with the list arena; a compact
        // parse leaves the object list empty.
        global_lightList = LightList_createEmpty();
        return world;
    } catch (const FatalError& error) {
        fault = error;
        return nullptr;
    }
}

// The rectangle rendered, in the large picture's pixels.
PictureRectangle largeRectangle(const Picture& picture)
{
    const int32_t n = picture.samples;
    return {picture.left * n, picture.top * n, picture.width * n, picture.height * n};
}

// Prints what the checker finds in the scene as scenecheck prints it
// (warnings too unless quiet), the rays of the rectangle rendered looked
// through; returns whether it found an error. The scene is reset.
bool reportFindings(SceneText& scene, const GlimmerOptions& options)
{
    Scene_reset();
    SceneCheckOptions look;
    look.rectangle = largeRectangle(options.picture);
    look.render = RenderOptions{options.threadCount};
    const SceneCheck check = SceneCheck_run(scene.text(), checkerOptions(options), look);
    for (const Finding& finding : check.findings)
        if (finding.severity == Severity::ERROR || !options.quiet)
            std::fputs(SceneCheck_format(scene.name(), finding).c_str(), stderr);
    return SceneCheck_hasError(check);
}

// The cause of a fatal error of the render, in words.
std::string renderFailure(const PictureFailure& failure)
{
    const std::string message = failure.cause.what();
    const std::string where = "the render stopped at pixel (" + std::to_string(failure.x) + ", " +
                              std::to_string(failure.y) + "): ";
    if (message == "0")
        return where +
               "a direction of zero length came up there: a light source, or the eye in --quick, lies exactly "
               "0.001 off a surface along its normal";
    if (message == "Bitmap coordinates out of range")
        return where + "an image map was read outside its pixels, a fault of glimmerbox: please report it with "
                       "the scene and the options";
    return where + message;
}

void writePicture(const GlimmerOptions& options, OutputFile& output, Bitmap picture)
{
    if (options.format == PictureFormat::PNG)
        PNGFile_writeBitmap(PNGFile{output.stream()}, picture);
    else
        PPMFile_writeBitmap(PPMFile{output.stream(), 1}, picture);
    output.commit();
}

std::string endLine(const GlimmerOptions& options, uint64_t rays, double seconds)
{
    const Picture& area = options.picture;
    std::string line = options.outputPath + ": " + std::to_string(area.width) + "x" + std::to_string(area.height) +
                       " pixels";
    if (area.width != options.width || area.height != options.height)
        line += " of " + std::to_string(options.width) + "x" + std::to_string(options.height) + " at " +
                std::to_string(area.left) + "," + std::to_string(area.top);
    if (area.samples > 1)
        line += ", " + std::to_string(area.samples) + "x" + std::to_string(area.samples) + " rays a pixel";
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return line + ", " + std::to_string(rays) + " rays, " + time + "\n";
}

int render(const GlimmerOptions& options)
{
    const Clock::time_point start = Clock::now();
    SceneText scene(options.scenePath);
    // Opened before the scene is read, so an unwritable target fails at
    // once; a temporary file until the picture is whole. The scene's own
    // file, and a file that is not an image, are refused.
    std::optional<OutputFile> output;
    try {
        output.emplace(writtenPath(options.outputPath), scene.source(), "glimmerbox");
    } catch (const OutputRefused&) {
        // The refusal says why in its own words; every other failure is the open's.
        throw;
    } catch (const FatalError&) {
        Error_raise("cannot write the picture to '" + options.outputPath + "'");
    }

    RayCounter rays;
    std::optional<FatalError> fault;
    SceneNotes notes;
    bool objectsMayFind = false;
    WorldHandle world = readScene(scene, options, rays, &notes, &objectsMayFind, fault);
    if (world == nullptr) {
        // The scanner's own failures: the text could not be read.
        if (fault && fault->status() == 2)
            throw *fault;
        if (!reportFindings(scene, options))
            Error_raise(fault ? fault->what() : "the scene cannot be read");
        return 1;
    }
    // Read without fault, but perhaps with warnings: the checker reads the
    // text again and says them (or an error), and the scene is read anew
    // for the render, since the checker ends with the scene reset.
    bool checked = false;
    if (SceneScreen_mayFind(notes, objectsMayFind, world.get(), checkerOptions(options),
                            largeRectangle(options.picture), options.threadCount)) {
        world.reset();
        if (reportFindings(scene, options))
            return 1;
        checked = true;
        world = readScene(scene, options, rays, nullptr, nullptr, fault);
        if (world == nullptr)
            Error_raise(fault ? fault->what() : "the scene changed while it was read");
    }

    std::optional<ProgressBar> bar;
    if (!options.quiet && isatty(STDERR_FILENO) == 1)
        bar.emplace(stderr, options.picture.height);
    // The end line tells the render's rays, not the screen's few.
    rays.reset();
    Bitmap rendered;
    try {
        rendered = Picture_render(world.get(), options.picture, options.reflectionDepth, options.quick,
                                  RenderOptions{options.threadCount}, [&](int32_t row) {
                                      if (bar)
                                          bar->rowDone(row);
                                  });
    } catch (const PictureFailure& failure) {
        if (bar)
            bar->clear();
        // Where the checker has not looked yet, it says where and why the
        // ray failed, as for the errors before the render.
        world.reset();
        if (!checked && reportFindings(scene, options))
            return 1;
        Error_raise(renderFailure(failure));
    }
    const OwnedBitmap picture(rendered);
    if (bar)
        bar->clear();

    try {
        writePicture(options, *output, picture.get());
    } catch (const FatalError&) {
        Error_raise("cannot write the picture to '" + options.outputPath + "'");
    }
    if (!options.quiet)
        std::fputs(endLine(options, rays.total(), std::chrono::duration<double>(Clock::now() - start).count())
                       .c_str(),
                   stderr);
    return 0;
}

}  // namespace

int GlimmerProgram_run(int argc, char** argv)
{
    try {
        const GlimmerOptions options = GlimmerOptions_read(argc, argv);
        if (options.request == GlimmerOptions::HELP) {
            std::fputs(GlimmerOptions_help, stdout);
            return 0;
        }
        if (options.request == GlimmerOptions::VERSION) {
            std::fputs(version, stdout);
            return 0;
        }
        return render(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "glimmerbox: %s\nTry 'glimmerbox --help' for more information.\n", e.what());
        return 2;
    } catch (const FatalError& e) {
        // The library's fatal errors and the run's own (Error_raise) alike.
        std::fprintf(stderr, "glimmerbox: %s\n", e.what());
        return e.status();
    }
}

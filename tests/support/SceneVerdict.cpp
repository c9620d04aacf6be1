/*
 * Runs one scene text through the tracer's own parse, World creation and render, then through
 * SceneCheck_run, and returns the first disagreement as a sentence, or an empty string. The
 * tracer's half fills a TracerOutcome stage by stage, so the comparison knows not just that a run
 * ended but where. That half works on the scene globals, so it resets them before it starts and
 * after it ends. The comparisons go from coarse to fine: stop or no stop, then the pixel, the
 * syntax error, its line, and last the screen's forecast.
 */
#include "support/SceneVerdict.h"

#include <optional>
#include <utility>

#include "geometry/Error.h"
#include "render/World.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "scenecheck/SceneCheck.h"
#include "scenecheck/SceneScreen.h"
#include "support/ScannerInput.h"
#include "tracer/Tracer.h"

namespace {

struct TracerOutcome {
    bool syntaxError = false;
    int syntaxLine = 0;
    bool fatalWhileParsing = false;
    bool fatal = false;
    std::optional<std::pair<int32_t, int32_t>> failingPixel;  // (column, row) where the render stopped
    // Stays empty after a syntax error, with refused options, or when a fatal error comes first.
    // An empty optional does not equal false, so the last comparison is then skipped.
    std::optional<bool> screenMayFind;  // SceneScreen_mayFind, once the World was made
};

// The first pixel, in the render's order, whose colour ends in a fatal error.
std::optional<std::pair<int32_t, int32_t>> firstFailingPixel(const World* world, const CommandLineScan& options)
{
    const Parameters& p = options.parameters;
    for (int32_t y = 0; y < p.pixelHeight; y++)
        for (int32_t x = 0; x < p.pixelWidth; x++)
            try {
                // The colour is dropped; only whether the call throws matters.
                Tracer_pixelColor(world, x, y, options.reflectionDepth, options.quick);
            } catch (const FatalError&) {
                return std::make_pair(x, y);
            }
    // Reached when no single pixel throws, so a trace that failed for another reason leaves no
    // pixel to compare.
    return std::nullopt;
}

// What the tracer's run does with text on standard input: its parse, its
// World and, unless the options are refused, its render.
TracerOutcome tracerOutcome(const std::string& text, const CommandLineScan& options)
{
    Scene_reset();
    TracerOutcome outcome;
    {
        // Lives in the inner block, so yyin is null again before the closing Scene_reset.
        const ScannerInput input(text);
        Tracer_prepareScene(options.parameters);
        SceneNotes notes;
        ParseOptions parse = ParseOptions_default();
        parse.notes = &notes;
        try {
            // Set ahead of the parse and cleared only once it returns, so it stays true when a
            // FatalError leaves the parser.
            outcome.fatalWhileParsing = true;
            if (yyparseWithOptions(parse) != 0) {
                outcome.syntaxError = true;
                // Copied at once, because linecount is a global that the next ScannerInput resets.
                outcome.syntaxLine = linecount;
            }
            outcome.fatalWhileParsing = false;
            // Made even after a syntax error, from whatever items were completed, so one run can
            // show both a syntax error and a later fatal error.
            const WorldHandle world(
                World_create(global_objectList, global_lightList, global_camera, global_background));
            if (!outcome.syntaxError && !options.refusal)
                outcome.screenMayFind = SceneScreen_mayFind(
                    notes,
                    SceneScreen_objectsMayFind(notes, ObjectSource(world->objects), world->camera,
                                               global_lightList),
                    world.get(), options,
                    PictureRectangle{0, 0, options.parameters.pixelWidth, options.parameters.pixelHeight}, 2);
            if (!options.refusal) {
                try {
                    const Parameters& p = options.parameters;
                    Bitmap_delete(trace(world.get(), p.pixelWidth, p.pixelHeight, options.reflectionDepth, options.quick));
                } catch (const FatalError&) {
                    // The search needs the World, which is destroyed as soon as the rethrown error
                    // leaves the outer try block; that outer handler then sets fatal.
                    outcome.failingPixel = firstFailingPixel(world.get(), options);
                    throw;
                }
            }
        } catch (const FatalError&) {
            outcome.fatal = true;
        }
    }
    Scene_reset();
    return outcome;
}

std::string pixelText(std::optional<std::pair<int32_t, int32_t>> pixel)
{
    if (!pixel)
        return "none";
    return std::to_string(pixel->first) + ", " + std::to_string(pixel->second);
}

}  // namespace

std::string SceneVerdict_disagreement(const std::string& text, const CommandLineScan& options)
{
    const TracerOutcome tracer = tracerOutcome(text, options);
    const bool tracerStops = options.refusal.has_value() || tracer.syntaxError || tracer.fatal;
    const SceneCheck check = SceneCheck_run(text, options);
    if (SceneCheck_hasError(check) != tracerStops)
        return tracerStops ? "the tracer stops, scenecheck reports no error"
                           : "scenecheck reports an error, the tracer renders";
    std::optional<std::pair<int32_t, int32_t>> checkedPixel;
    if (check.pixelFailure)
        checkedPixel = std::make_pair(check.pixelFailure->x, check.pixelFailure->y);
    // Two empty optionals compare equal, so a render that ends normally agrees with a check that
    // names no pixel.
    if (checkedPixel != tracer.failingPixel)
        return "the render stops at pixel " + pixelText(tracer.failingPixel) + ", scenecheck names pixel " +
               pixelText(checkedPixel);
    // A fatal error while parsing ends the tracer before any later syntax error.
    if (tracer.fatal && tracer.fatalWhileParsing)
        return "";
    if (check.syntaxError != tracer.syntaxError)
        return check.syntaxError ? "scenecheck reports a syntax error the tracer does not meet"
                                 : "scenecheck misses the tracer's syntax error";
    // Both sides agree on whether there is a syntax error by now, so testing the tracer's flag is
    // enough before comparing lines.
    if (tracer.syntaxError && check.syntaxErrorLine != tracer.syntaxLine)
        return "the tracer names line " + std::to_string(tracer.syntaxLine) + ", scenecheck line " +
               std::to_string(check.syntaxErrorLine);
    // The screen leaves the pixel at which the render stops to the render.
    if (tracer.screenMayFind == false)
        for (const Finding& finding : check.findings)
            if (!(check.pixelFailure && finding.severity == Severity::ERROR &&
                  finding.message.starts_with("the tracer stops with")))
                return "scenecheck finds \"" + finding.message + "\", the screen sees nothing to look at";
    return "";
}

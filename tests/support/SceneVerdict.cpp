#include "support/SceneVerdict.h"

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
    bool screenMayFind = false;  // SceneScreen_mayFind, when the World was made
};

// What the tracer's run does with text on standard input, up to the first
// pixel, and what the screen makes of the parse's notes and the World.
TracerOutcome tracerOutcome(const std::string& text, const CommandLineScan& options)
{
    Scene_reset();
    TracerOutcome outcome;
    {
        const ScannerInput input(text);
        Tracer_prepareScene(options.parameters);
        SceneNotes notes;
        ParseOptions parse = ParseOptions_default();
        parse.notes = &notes;
        try {
            outcome.fatalWhileParsing = true;
            if (yyparseWithOptions(parse) != 0) {
                outcome.syntaxError = true;
                outcome.syntaxLine = linecount;
            }
            outcome.fatalWhileParsing = false;
            const WorldHandle world(
                World_create(global_objectList, global_lightList, global_camera, global_background));
            outcome.screenMayFind = SceneScreen_mayFind(notes, world.get(), options, 2);
        } catch (const FatalError&) {
            outcome.fatal = true;
        }
    }
    Scene_reset();
    return outcome;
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
    // A fatal error while parsing ends the tracer before any later syntax error.
    if (tracer.fatal && tracer.fatalWhileParsing)
        return "";
    if (check.syntaxError != tracer.syntaxError)
        return check.syntaxError ? "scenecheck reports a syntax error the tracer does not meet"
                                 : "scenecheck misses the tracer's syntax error";
    if (tracer.syntaxError && check.syntaxErrorLine != tracer.syntaxLine)
        return "the tracer names line " + std::to_string(tracer.syntaxLine) + ", scenecheck line " +
               std::to_string(check.syntaxErrorLine);
    if (!tracerStops && !check.findings.empty() && !tracer.screenMayFind)
        return "scenecheck finds \"" + check.findings[0].message + "\", the screen sees nothing to look at";
    return "";
}

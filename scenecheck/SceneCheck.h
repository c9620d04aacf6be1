// scenecheck's judgement of a scene text under the tracer's options: every
// reason the tracer would stop, likely mistakes, and a summary; and the lines
// that report them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/LightList.h"
#include "geometry/Sphere.h"
#include "render/Camera.h"
#include "render/ObjectSource.h"
#include "render/RenderOptions.h"
#include "scene/Baselex.h"
#include "scenecheck/PictureCheck.h"
#include "tracer/CommandLine.h"

enum class Severity { ERROR, WARNING };

struct Finding {
    Severity severity;
    bool placed;        // false for what has no place in the text (no camera, the options)
    TokenPosition at;   // where the offending token starts, when placed
    std::string message;
    std::string hint;   // what the language wants instead, for some syntax errors; else empty
};

struct SceneCheck {
    std::vector<Finding> findings;  // in the order they are met: options, the text, the World, the picture
    bool syntaxError;
    int32_t syntaxErrorLine;        // the line the tracer's "** line N" names
    std::optional<PixelFailure> pixelFailure;  // the pixel the render would stop at
    std::string summary;            // lines for standard output
};

struct SceneCheckOptions {
    // The rectangle of the picture a run renders, in the options' pixels:
    // only its rays are looked through, and the memory of the whole picture
    // is not asked for (a run that renders a part holds that part alone).
    // The whole picture when empty.
    std::optional<PictureRectangle> rectangle;
    // The threads the World is built and the picture looked through on, as a render's.
    RenderOptions render = RenderOptions_default();
};

// Reads text with the project's scanner and parser as the tracer reads its
// input (on one thread, image maps read from the working directory with no
// pixel lines) under options, builds the World as the tracer would, looks
// through the picture it would render (PictureCheck_run), and judges it all.
// Leaves the scene globals reset (Scene_reset).
SceneCheck SceneCheck_run(const std::string& text, const CommandLineScan& options,
                          SceneCheckOptions checkOptions = {});

// Whether any finding is an error: exactly when the tracer with these options
// would refuse them, meet a syntax error, or end with a fatal error while
// reading the scene, creating the World or rendering the picture.
bool SceneCheck_hasError(const SceneCheck& check);

// A finding as scenecheck reports it on a line of its own, for the scene
// named file: "file:line:column: error: message", with "; " and the hint
// after the message when there is one, and without line and column for a
// finding with no place.
std::string SceneCheck_format(const std::string& file, const Finding& finding);

// The judgements behind some of the warnings, for SceneScreen to make them
// again. Whether the view plane's shape differs from the image's by more
// than 1%.
bool SceneCheck_stretchesPixels(const Parameters& p);
// Whether there is a bounded object and every corner of every one's box lies
// behind the plane through the camera's eye across forward (the unit vector
// from the eye to its look_at); the first one that does not ends the look.
bool SceneCheck_everyBoundedObjectBehind(const ObjectSource& objects, const Camera& camera, Vector forward);
// Whether the light lies strictly inside the sphere, as the sphere's own test has it.
bool SceneCheck_shutsIn(const Sphere* sphere, Light light);

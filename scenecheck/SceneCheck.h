// scenecheck's judgement of a scene text under the tracer's options: every
// reason the tracer would stop before the first pixel, likely mistakes, and a summary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/Bounds.h"
#include "geometry/LightList.h"
#include "geometry/Sphere.h"
#include "render/Camera.h"
#include "scene/Baselex.h"
#include "tracer/CommandLine.h"

enum class Severity { ERROR, WARNING };

struct Finding {
    Severity severity;
    bool placed;        // false for what has no place in the text (no camera, the options)
    TokenPosition at;   // where the offending token starts, when placed
    std::string message;
};

struct SceneCheck {
    std::vector<Finding> findings;  // in the order they are met: options, the text, the World
    bool syntaxError;
    int32_t syntaxErrorLine;        // the line the tracer's "** line N" names
    std::string summary;            // lines for standard output
};

// Reads text with the project's scanner and parser as the tracer reads its
// input (on one thread, image maps read from the working directory with no
// pixel lines) under options, builds the World as the tracer would, and
// judges it. Leaves the scene globals reset (Scene_reset).
SceneCheck SceneCheck_run(const std::string& text, const CommandLineScan& options);

// Whether any finding is an error: exactly when the tracer with these options
// would refuse them, meet a syntax error, or end with a fatal error while
// reading the scene or creating the World.
bool SceneCheck_hasError(const SceneCheck& check);

// Writes the finding as "FILE:LINE:COLUMN: error: message" (or "warning"), or
// "FILE: error: message" for one without a place, and a newline.
void SceneCheck_printFinding(std::FILE* stream, const std::string& file, const Finding& finding);

// The judgements behind the warnings, for SceneScreen to make them again.
// Whether the view plane's shape differs from the image's by more than 1%.
bool SceneCheck_stretchesPixels(const Parameters& p);
// Whether point, or every corner of box, lies behind the plane through the
// camera's eye across forward (the unit vector from the eye to its look_at).
bool SceneCheck_liesBehind(const Camera& camera, Vector forward, Vector point);
bool SceneCheck_boxLiesBehind(const Camera& camera, Vector forward, Bounds box);
// Whether the light lies strictly inside the sphere, as the sphere's own test has it.
bool SceneCheck_shutsIn(const Sphere* sphere, Light light);

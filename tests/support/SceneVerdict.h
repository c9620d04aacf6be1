// The property that binds scenecheck to the tracer, in-process: the tracer's
// parse, World_create and render against the checker's verdict on the same text.
#pragma once

#include <string>

#include "tracer/CommandLine.h"

// Empty when scenecheck reports an error exactly when the tracer with these
// options would end the run with a fatal error (refused options, a syntax
// error, a fatal error while reading the scene, creating the World or
// rendering the picture), names the line of the tracer's syntax error and
// the pixel at which its render stops, and finds nothing but that pixel where
// SceneScreen_mayFind, on the notes of the tracer's parse and its World, sees
// nothing to look at; otherwise what differs. Image maps are
// read from the working directory; the tracer's messages go to standard
// error. Leaves the scene globals reset.
std::string SceneVerdict_disagreement(const std::string& text, const CommandLineScan& options);

// The property that binds scenecheck to the tracer, in-process: the tracer's
// parse and World_create against the checker's verdict on the same text.
#pragma once

#include <string>

#include "tracer/CommandLine.h"

// Empty when scenecheck reports an error exactly when the tracer with these
// options would end the run before the first pixel (refused options, a
// syntax error, a fatal error while reading the scene or creating the
// World), names the line of the tracer's syntax error, and finds nothing at
// all where SceneScreen_mayFind, on the notes of the tracer's parse and its
// World, says there is nothing to look at; otherwise what differs. Image maps are read from the working directory; the tracer's
// messages go to standard error. Leaves the scene globals reset.
std::string SceneVerdict_disagreement(const std::string& text, const CommandLineScan& options);

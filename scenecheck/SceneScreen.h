// Whether the checker could find anything in a scene that the tracer's parse
// read without fault: judged at little cost from what that parse noted and
// the World built from it, so that a renderer reads the text a second time,
// with the checker's slower parse, only for the scenes that need it.
#pragma once

#include "geometry/LightList.h"
#include "render/Camera.h"
#include "render/ObjectSource.h"
#include "render/World.h"
#include "scene/SceneNotes.h"
#include "scenecheck/PictureCheck.h"
#include "tracer/CommandLine.h"

// The looks at the objects themselves (every bounded object behind the
// camera, a light shut in a sphere), taken while the objects are at hand: a
// World made from a compact scene no longer holds them. notes, camera and
// lights are those of the parse that read the objects.
bool SceneScreen_objectsMayFind(const SceneNotes& notes, const ObjectSource& objects, const Camera& camera,
                                LightList lights);

// False only where SceneCheck_run, given the same text and options and the
// rectangle area of the picture, reports nothing, but for the pixel at which
// the render would stop, which the render itself meets; true sends the
// caller to the checker for the findings themselves. notes are what
// yyparseWithOptions noted reading the text with options' parameters,
// without a syntax error or a fatal error, objectsMayFind what
// SceneScreen_objectsMayFind said of its objects, and world the World built
// from what it read. The place hashes are compared on threadCount threads.
bool SceneScreen_mayFind(const SceneNotes& notes, bool objectsMayFind, const World* world,
                         const CommandLineScan& options, PictureRectangle area, int threadCount);

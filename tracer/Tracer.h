// The tracer's driver: the banner, the run sequence from command line to
// image, the scene-to-World step and the render loop.
#pragma once

#include <cstdint>

#include "geometry/Color.h"
#include "geometry/Ray.h"
#include "image/Bitmap.h"
#include "tracer/Parameters.h"
#include "render/RenderOptions.h"
#include "render/World.h"

// Writes the four banner lines (the box and an empty line) to standard error
// and flushes it.
void printWelcomeMessage();

// One whole run: banner, command line, then the stages from scene to image.
// Returns the exit status; fatal failures leave as FatalError for main.
int Tracer_run(int argc, char** argv);

// Sets the scene globals as a run does before parsing: the view settings for
// the camera item, both lists empty, the background black.
void Tracer_prepareScene(Parameters parameters);

// Reads the scene on standard input with these view settings (the globals are
// set first, as a run sets them) and returns the World built from it, the
// caller's to free. A syntax error leaves whatever was completed.
World* parse(float zoom, int32_t pixelWidth, int32_t pixelHeight, float worldWidth, float worldHeight);

// Renders world into a new width x height bitmap, the caller's to delete: one
// primary ray per pixel, and once rows 0..y are done row y's share of the rows
// as "%d%%\r" on standard error. Rows are rendered on the processors the
// process may use; output and fatal errors are those of one thread going
// through the rows top to bottom.
Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick);
// The same with the render carried out as options say.
Bitmap trace(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
             RenderOptions options);

// The primary ray of pixel (x, y): from the camera through the pixel's top
// left corner on the view plane, the steps taken from the camera's pixel
// counts. Fatal "0" when the direction to that corner has length 0.
Ray Tracer_primaryRay(const World* world, int32_t x, int32_t y);

// The colour of pixel (x, y): its primary ray, shaded. Depends on nothing but
// its arguments.
Color Tracer_pixelColor(const World* world, int32_t x, int32_t y, int32_t reflectionDepth, int quick);

// The colours of the count pixels (left, y) to (left + count - 1, y) of row y,
// into colors[0..count-1], in column order: each what Tracer_pixelColor gives.
// Every render goes through this one run of a row, where the rays of
// neighbouring pixels are traced together (World_colorsAtHitPoints). A fatal
// error of a pixel leaves from it, but not necessarily the first pixel's in
// column order: a caller that needs that one traces the pixels one by one.
void Tracer_renderRun(const World* world, int32_t y, int32_t left, int32_t count, int32_t reflectionDepth,
                      int quick, Color* colors);
// The render loops hand Tracer_renderRun runs of at most this many pixels, so
// that a row of any width needs a buffer of this size alone.
constexpr int32_t Tracer_longestRun = 64;

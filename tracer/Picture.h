// A rectangle of a picture rendered with N x N rays a pixel: the tracer's
// picture at N times the size, each N x N block of it averaged, row by row.
#pragma once

#include <cstdint>
#include <functional>

#include "geometry/Error.h"
#include "image/Bitmap.h"
#include "render/RenderOptions.h"
#include "render/World.h"

struct Picture {
    int32_t samples;  // N: rays across and down each pixel, at least 1
    // The rectangle rendered, in pixels of the whole picture.
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// The fatal error of a pixel, with the pixel of the whole picture whose rays
// met it.
struct PictureFailure {
    FatalError cause;
    int32_t x;
    int32_t y;
};

// Renders the picture's rectangle into a new width x height bitmap, the
// caller's to delete. The world's camera is made for the large picture, N
// times the whole picture's width and height; pixel (x, y) of the picture is
// the rays of the large picture's pixels (N x + i, N y + j), i and j from 0 to
// N - 1, each channel summed and divided by N * N rounding half up:
// (sum + N * N / 2) / (N * N). So N = 1 gives trace's pixels, and a rectangle
// is that crop of the whole. Nothing but the bitmap grows with the picture.
//
// Rows go out to the threads as RowScheduler_run hands them out, and
// reportRow(r) comes once rows 0..r of the rectangle are done, in order. A
// pixel's fatal error leaves as a PictureFailure: the first one the large
// picture meets, row by row, in the lowest failing row of the rectangle.
Bitmap Picture_render(const World* world, Picture picture, int32_t reflectionDepth, int quick,
                      RenderOptions options, const std::function<void(int32_t row)>& reportRow);

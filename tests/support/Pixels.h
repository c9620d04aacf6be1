// A bitmap's pixels as the tests compare them: its bytes as a string, and the
// bitmap a PPM file held in memory reads as.
#pragma once

#include <cstdint>
#include <string>

#include "image/Bitmap.h"

// The bitmap's bytes, red, green and blue per pixel, row 0 first.
std::string bitmapBytes(Bitmap bitmap);

// The image PPMFile_readBitmap reads from bytes; the caller deletes it.
Bitmap ppmBitmapOf(const std::string& bytes);

// The width x height picture whose pixels are the N x N blocks of large, a
// picture N times as wide and high (bytes as bitmapBytes gives them): each
// channel's sum divided by N * N, rounding half up.
std::string shrunkPixels(const std::string& large, int32_t width, int32_t height, int32_t n);

// A bitmap's pixels as the tests compare them: its bytes as a string, and the
// bitmap a PPM file held in memory reads as.
#pragma once

#include <string>

#include "image/Bitmap.h"

// The bitmap's bytes, red, green and blue per pixel, row 0 first.
std::string bitmapBytes(Bitmap bitmap);

// The image PPMFile_readBitmap reads from bytes; the caller deletes it.
Bitmap ppmBitmapOf(const std::string& bytes);

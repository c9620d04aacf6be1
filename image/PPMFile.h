// PPM images: the plain form "P3" and the raw form "P6", read and written.
// The writer stamps a fixed comment banner into every header.
#pragma once

#include <cstdio>

#include "image/Bitmap.h"

struct PPMFile {
    FILE* file;
    int raw;  // writing only: 0 for "P3", anything else for "P6"
};

// Fatal "Can't open PPM-file for input".
PPMFile PPMFile_openIn(const char* path);
// Fatal "Can't open PPM-file for output".
PPMFile PPMFile_openOut(const char* path, int raw);
// Fatal "Can't open PPM-file for output on stdout".
PPMFile PPMFile_openStdOut(int raw);
// Reads one image from the stream's current position; leaves the stream open.
// A plain file's "x: %d y: %d" line for every pixel goes to standard error.
Bitmap PPMFile_readBitmap(PPMFile ppm);
// The same with those lines written to progress, or to nothing when it is null.
Bitmap PPMFile_readBitmap(PPMFile ppm, std::FILE* progress);
// Writes header and pixels in the form chosen by ppm.raw; does not flush.
void PPMFile_writeBitmap(PPMFile ppm, Bitmap bitmap);
// Closes the stream unless it is null.
void PPMFile_close(PPMFile ppm);

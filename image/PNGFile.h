// PNG images, written only: 8-bit RGB, not interlaced, the IHDR, IDAT and IEND
// chunks and nothing else, so the same bitmap always gives the same bytes.
#pragma once

#include <cstdio>

#include "image/Bitmap.h"

struct PNGFile {
    FILE* file;
};

// Writes the whole image to the stream, libpng silent; fatal "Unable to write
// to file" when libpng or a write fails. Leaves the stream open; what the
// stream still buffers, and its errors, show when it is flushed.
void PNGFile_writeBitmap(PNGFile png, Bitmap bitmap);

#include "image/PNGFile.h"

#include <png.h>

#include <cstddef>

#include "geometry/Error.h"

namespace {

// PNG's own limit on either dimension, far above libpng's default of a million
// pixels, so every image the tracer can render can be written.
constexpr png_uint_32 maxDimension = 0x7fffffff;

// libpng's messages never reach standard error: a failure jumps back into
// writeImage, and a warning changes nothing that is written.
[[noreturn]] void jumpOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

void writeRows(png_structp png, Bitmap bitmap)
{
    const size_t rowBytes = static_cast<size_t>(bitmap.width) * 3;
    for (uint32_t y = 0; y < bitmap.height; y++)
        png_write_row(png, bitmap.data + y * rowBytes);
}

// Every libpng call that can fail, under one setjmp. The error handler jumps
// back into this frame past everything after the setjmp, so nothing here may
// have a destructor. False when libpng or a write failed.
bool writeImage(png_structp png, png_infop info, FILE* file, Bitmap bitmap)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_set_user_limits(png, maxDimension, maxDimension);
    png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    writeRows(png, bitmap);
    // Nothing in info but the header, so the end is the IEND chunk alone.
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void PNGFile_writeBitmap(PNGFile png, Bitmap bitmap)
{
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
    const bool written = info != nullptr && writeImage(writer, info, png.file, bitmap);
    png_destroy_write_struct(&writer, &info);
    if (!written)
        Error_raise("Unable to write to file");
}

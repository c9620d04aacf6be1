/*
 * Carries pixels between bitmaps and strings, so that tests can compare them as plain values and
 * read PPM data without a file on disk.
 */
#include "support/Pixels.h"

#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include "image/PPMFile.h"

std::string bitmapBytes(Bitmap bitmap)
{
    // The first factor is made a size_t so that the whole product is computed in that type.
    return std::string(reinterpret_cast<const char*>(bitmap.data), std::size_t{bitmap.width} * bitmap.height * 3);
}

Bitmap ppmBitmapOf(const std::string& bytes)
{
    // The stream only reads, so fmemopen may have the string's own bytes.
    FILE* stream = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
    if (stream == nullptr)
        throw std::runtime_error("fmemopen failed");
    try {
        const Bitmap bitmap = PPMFile_readBitmap({stream, 0});
        std::fclose(stream);
        return bitmap;
    } catch (...) {
        std::fclose(stream);
        throw;
    }
}

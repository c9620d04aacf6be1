/*
 * Turns bitmaps and PPM bytes held in memory into values that tests can compare, and averages
 * blocks of pixels into a smaller picture.
 */
#include "support/Pixels.h"

#include <cstddef>

#include "image/PPMFile.h"
#include "scenecheck/TextStream.h"

std::string bitmapBytes(Bitmap bitmap)
{
    return std::string(reinterpret_cast<const char*>(bitmap.data), std::size_t{bitmap.width} * bitmap.height * 3);
}

Bitmap ppmBitmapOf(const std::string& bytes)
{
    const TextStream stream(bytes);
    return PPMFile_readBitmap({stream.get(), 0});
}

std::string shrunkPixels(const std::string& large, int32_t width, int32_t height, int32_t n)
{
    const auto area = static_cast<unsigned>(n * n);
    const auto largeWidth = static_cast<size_t>(width) * static_cast<size_t>(n);
    std::string small;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            for (size_t channel = 0; channel < 3; channel++) {
                unsigned sum = 0;
                for (int32_t j = 0; j < n; j++)
                    for (int32_t i = 0; i < n; i++) {
                        const size_t row = static_cast<size_t>(y * n + j);
                        const size_t column = static_cast<size_t>(x * n + i);
                        // The cast keeps bytes above 127 from counting as negative where char is
                        // signed.
                        sum += static_cast<unsigned char>(large[(row * largeWidth + column) * 3 + channel]);
                    }
                // Adding half the area first rounds half up: with n = 2, a sum of 10 gives (10 +
                // 2) / 4 = 3.
                small += static_cast<char>((sum + area / 2) / area);
            }
    return small;
}

/*
 * Builds the expected progress texts in memory, so that a test can compare them whole with what
 * was captured.
 */
#include "support/Progress.h"

std::string renderProgress(int32_t rows, int32_t height)
{
    std::string lines;
    // The share is truncated, not rounded: with 3 rows the lines read 0%, 33% and 66%, so 100%
    // never comes from here.
    for (int32_t y = 0; y < rows; y++)
        lines += std::to_string(static_cast<int>(static_cast<double>(y) / height * 100.0)) + "%\r";
    return lines;
}

std::string runProgress(int32_t height)
{
    return renderProgress(height, height) + "100% - done!\n";
}

std::string pixelProgress(uint32_t width, uint32_t height)
{
    std::string lines;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            lines += "x: " + std::to_string(x) + " y: " + std::to_string(y) + "\n";
    return lines;
}

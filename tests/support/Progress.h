// The progress lines the programs write to standard error: the render's share
// of rows done, and the image reader's line per pixel of a plain file.
#pragma once

#include <cstdint>
#include <string>

// What trace writes after each of the first rows of an image height rows high:
// the row's index share in whole percent, "%d%%\r".
std::string renderProgress(int32_t rows, int32_t height);

// What a whole run writes while it renders height rows: every row's line, then
// "100% - done!\n".
std::string runProgress(int32_t height);

// What reading a plain width x height image writes: "x: %d y: %d\n" for each
// pixel, row after row.
std::string pixelProgress(uint32_t width, uint32_t height);

#include "tracer/Picture.h"

#include <algorithm>
#include <cstdint>

#include "render/RowScheduler.h"
#include "tracer/Tracer.h"

namespace {

// Finds the failing ray of a row of the rectangle that failed: the large
// picture's pixels of its N rows, row by row, one at a time.
[[noreturn]] void raiseFirstFailure(const World* world, const Picture& picture, int32_t row,
                                    int32_t reflectionDepth, int quick, const FatalError& failure)
{
    const int32_t n = picture.samples;
    const int32_t sampleLeft = picture.left * n;
    const int32_t sampleCount = picture.width * n;
    for (int32_t j = 0; j < n; j++) {
        const int32_t y = (picture.top + row) * n + j;
        for (int32_t i = 0; i < sampleCount; i++) {
            try {
                Tracer_pixelColor(world, sampleLeft + i, y, reflectionDepth, quick);
            } catch (const FatalError& cause) {
                throw PictureFailure{cause, picture.left + i / n, picture.top + row};
            }
        }
    }
    // A pixel is a function of the World alone; kept for a failure that
    // does not come again.
    throw PictureFailure{failure, picture.left, picture.top + row};
}

}  // namespace

Bitmap Picture_render(const World* world, Picture picture, int32_t reflectionDepth, int quick,
                      RenderOptions options, const std::function<void(int32_t row)>& reportRow)
{
    const int32_t n = picture.samples;
    const uint32_t area = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
    // The row is done in pieces of as many pixels as make a run of the large
    // picture in each of their N rows (one pixel when N is larger).
    const int32_t piecePixels = std::max(1, Tracer_longestRun / n);
    const Bitmap bitmap = Bitmap_create(picture.width, picture.height);

    const auto renderRow = [&](int32_t row) {
        try {
            Color colors[Tracer_longestRun];
            uint32_t sums[Tracer_longestRun][3];
            for (int32_t x = 0, count; x < picture.width; x += count) {
                count = std::min(piecePixels, picture.width - x);
                const int32_t pieceSamples = count * n;
                std::fill(&sums[0][0], &sums[0][0] + count * 3, 0u);
                for (int32_t j = 0; j < n; j++) {
                    const int32_t y = (picture.top + row) * n + j;
                    for (int32_t s = 0, run; s < pieceSamples; s += run) {
                        run = std::min(Tracer_longestRun, pieceSamples - s);
                        Tracer_renderRun(world, y, (picture.left + x) * n + s, run, reflectionDepth, quick, colors);
                        for (int32_t i = 0; i < run; i++) {
                            uint32_t* sum = sums[(s + i) / n];
                            sum[0] += colors[i].red;
                            sum[1] += colors[i].green;
                            sum[2] += colors[i].blue;
                        }
                    }
                }
                const auto mean = [area](uint32_t sum) { return static_cast<unsigned char>((sum + area / 2) / area); };
                for (int32_t i = 0; i < count; i++)
                    Bitmap_setColorAt(bitmap, x + i, row, {mean(sums[i][0]), mean(sums[i][1]), mean(sums[i][2])});
            }
        } catch (const FatalError& failure) {
            raiseFirstFailure(world, picture, row, reflectionDepth, quick, failure);
        }
    };
    try {
        RowScheduler_run(picture.height, options.threadCount, renderRow, reportRow);
    } catch (...) {
        Bitmap_delete(bitmap);
        throw;
    }
    return bitmap;
}

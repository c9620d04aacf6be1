// The render's progress on a terminal: the share of rows done, the time gone
// and the time left, redrawn in place on one line at most ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The line drawn for share (0 to 1) done after elapsed seconds: a bar, the
// share in whole percent, the time gone and, once some of the work is done,
// the time the rest takes at the same pace.
std::string ProgressBar_line(double share, double elapsed);

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // A bar for a render of rows rows starting now, drawn at once on stream.
    ProgressBar(std::FILE* stream, int32_t rows);
    // Row is done, and every row before it: redrawn when the last drawing is
    // a tenth of a second old. Calls come one at a time.
    void rowDone(int32_t row);
    // Blanks the line, for what is written next.
    void clear();

private:
    void draw(double share, Clock::time_point now);

    std::FILE* stream_;
    int32_t rows_;
    Clock::time_point start_;
    Clock::time_point drawn_;
    size_t drawnLength_ = 0;
};

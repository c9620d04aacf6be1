/*
 * Turns finished rows into a line of text and redraws it over itself with carriage returns.
 * Construction draws share 0; after that rowDone redraws only when the interval has passed since
 * the last drawing. Each drawing records its time for rowDone and the line's length for the next
 * drawing and for clear.
 */
#include "glimmerbox/ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int barWidth = 30;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

// m:ss, or h:mm:ss from an hour on.
std::string duration(double seconds)
{
    const auto whole = static_cast<long long>(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string ProgressBar_line(double share, double elapsed)
{
    // Rounded down, so 0.5 fills 15 of 30 cells; share must not exceed 1, or the unsigned barWidth
    // - filled below wraps around.
    const auto filled = static_cast<size_t>(share * barWidth);
    std::string line = "[";
    line.append(filled, '=');
    line.append(barWidth - filled, ' ');
    line += "]";
    char percent[8];
    std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(share * 100));
    line += percent;
    line += "  " + duration(elapsed) + " gone";
    // Share 0 would divide by zero. 10 seconds at share 0.25 leave 10 * 0.75 / 0.25 = 30, shown as
    // "0:30 left".
    if (share > 0)
        line += ", " + duration(std::ceil(elapsed * (1 - share) / share)) + " left";
    return line;
}

ProgressBar::ProgressBar(std::FILE* stream, int32_t rows) : stream_(stream), rows_(rows), start_(Clock::now())
{
    draw(0, start_);
}

void ProgressBar::rowDone(int32_t row)
{
    const Clock::time_point now = Clock::now();
    if (now - drawn_ >= redrawInterval)
        draw(static_cast<double>(row + 1) / rows_, now);
}

void ProgressBar::clear()
{
    std::fprintf(stream_, "\r%s\r", std::string(drawnLength_, ' ').c_str());
    std::fflush(stream_);
}

void ProgressBar::draw(double share, Clock::time_point now)
{
    const std::string line = ProgressBar_line(share, std::chrono::duration<double>(now - start_).count());
    // A shorter line leaves the end of the longer one before it.
    const size_t blanks = drawnLength_ > line.size() ? drawnLength_ - line.size() : 0;
    std::fprintf(stream_, "\r%s%s", line.c_str(), std::string(blanks, ' ').c_str());
    std::fflush(stream_);
    // The longest length so far, not the latest, so that clear blanks every column ever drawn.
    drawnLength_ = std::max(drawnLength_, line.size());
    drawn_ = now;
}

/*
 * Keeps one terminal line current by returning to its start and writing over it. Starting is
 * called before each frame and works out the time left from the average so far; End closes the
 * line and must come before other output, which would otherwise continue on it.
 */
#include "render_progress.h"

#include <algorithm>
#include <cmath>

namespace mvtool {

std::string TimeLeftText(double seconds)
{
    // Rounds before the unit is chosen, so 59.7 seconds reads as 1 min 00 s and not as 60 s.
    const long s = std::lround(std::max(seconds, 0.0));
    char text[64];
    if (s < 60)
        std::snprintf(text, sizeof text, "about %ld s left", s);
    else if (s < 3600)
        std::snprintf(text, sizeof text, "about %ld min %02ld s left", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "about %ld h %02ld min left", s / 3600, s / 60 % 60);
    return text;
}

RenderProgress::RenderProgress(std::FILE *stream, int count, bool shown)
    : stream_(stream), count_(count), shown_(shown), start_(std::chrono::steady_clock::now())
{
}

void RenderProgress::Starting(int frame, int done)
{
    if (!shown_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The clock restarts with the first frame, so setup after construction does not count towards
    // the average.
    if (done == 0)
        start_ = now;
    char head[96];
    std::snprintf(head, sizeof head, "rendering frame %d (%d of %d)", frame, done + 1, count_);
    std::string line = head;
    if (done > 0) {
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // With 3 of 10 frames done in 30 seconds, 10 seconds each for the 7 to go gives 70, shown
        // as 1 min 10 s.
        line += ", " + TimeLeftText(elapsed / done * (count_ - done));
    }
    // Blanks over what a longer line before left.
    const std::size_t width = line.size();
    if (line.size() < width_)
        line.append(width_ - line.size(), ' ');
    // Keeps the length without the blanks, so that padding does not carry over to later lines.
    width_ = width;
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
    open_ = true;
}

void RenderProgress::End()
{
    // Does nothing if no frame was started or the line is already closed, so a second call is
    // harmless.
    if (open_)
        std::fprintf(stream_, "\n");
    open_ = false;
}

}  // namespace mvtool

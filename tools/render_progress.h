// The line a scene render keeps up to date on a terminal: the frame, how far
// along the render is and about how long the rest will take. Elsewhere (a
// log, a pipe) it shows nothing, so scripts read only the summary.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace mvtool {

// "about 40 s left", "about 3 min 05 s left", "about 2 h 10 min left".
std::string TimeLeftText(double seconds);

class RenderProgress {
public:
    // `count` frames to render; `shown`: the stream is a terminal.
    RenderProgress(std::FILE *stream, int count, bool shown);

    // Frame `frame`, the `done`+1-th of the count, starts. The time left is
    // the time the frames so far took on average, times the frames to go.
    void Starting(int frame, int done);
    // Ends the line, before a message or the summary.
    void End();

private:
    std::FILE *stream_;
    int count_;
    bool shown_;
    bool open_ = false;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace mvtool

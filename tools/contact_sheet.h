// A grid of rendered frames in one 8-bit image, for looking over a sequence.
#pragma once

#include <string>
#include <vector>

namespace mvtool {

// Up to `max_frames` of `frames`, evenly chosen, each shrunk by a whole factor
// to at most `cell_width` pixels wide, composited over dark grey in reading
// order. Written through a temporary name like every other image.
bool WriteContactSheet(const std::vector<std::string> &frames, const std::string &path, int max_frames,
                       int cell_width, std::string &error);

}  // namespace mvtool

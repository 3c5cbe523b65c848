// Pixel buffers of earlier outputs kept for the next frames, as an
// interactive host keeps its frame buffers: a frame then neither allocates
// fresh pages nor clears megabytes the effect overwrites anyway. Renders on
// several threads may take and give back at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "image.h"

namespace mv {
namespace headless {

class OutputBuffers {
public:
    // Fills `image.bytes` with the bytes its shape needs: a kept buffer
    // (true: its pixels are an earlier frame's) or new zeroed bytes (false).
    bool Take(Image &image);
    // Keeps the buffer of an image that is no longer needed.
    void GiveBack(std::vector<std::uint8_t> &&bytes);

private:
    static constexpr std::size_t kKept = 4;
    std::mutex lock_;
    std::vector<std::vector<std::uint8_t>> kept_;
};

}  // namespace headless
}  // namespace mv

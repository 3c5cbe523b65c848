// The Clone tool's source point, owned by the painting state so that an
// aligned offset survives from one stroke to the next.
#pragma once

#include <cstdint>

namespace mv {

struct CloneSource {
    std::uint8_t set = 0;          // a source has been chosen
    float x = 0.0f;                // source, field coordinates
    float y = 0.0f;
    std::uint8_t aligned_set = 0;  // off_x, off_y hold the aligned offset
    float off_x = 0.0f;
    float off_y = 0.0f;
};

}  // namespace mv

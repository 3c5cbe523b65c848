// Host images (alpha first, straight colour, 8, 16 or 32-bit float) as the
// pixels a window shows: one 32-bit word 0xAARRGGBB per pixel, straight
// colour, rows `bytes_per_line` apart. 16-bit values round from full scale
// 32768, float values are clamped to 0..1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace mv {
namespace headless {

// Rows y0 to y1 - 1 of `image` into the same rows of `dst`.
void ToScreenRows(const Image &image, A_long y0, A_long y1, std::uint8_t *dst, std::ptrdiff_t bytes_per_line);

// The whole image, on the calling thread: a second thread started per frame
// waits for a turn on a busy machine longer than it saves.
inline void ToScreen(const Image &image, std::uint8_t *dst, std::ptrdiff_t bytes_per_line)
{
    ToScreenRows(image, 0, image.height, dst, bytes_per_line);
}

}  // namespace headless
}  // namespace mv

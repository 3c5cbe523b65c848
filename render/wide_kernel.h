// Eight-pixel form of the per-pixel kernel for the CPU renderer, compiled in a
// translation unit of its own for AVX2 and chosen at run time. Each lane runs
// the kernel's expressions in the kernel's order, so a row comes out bit for
// bit as the scalar path renders it.
//
// Only plain declarations live here: an inline function defined in this
// header would be compiled once with AVX2 and once without, and the linker
// could keep the AVX2 copy for every caller.
#pragma once

#include <cstdint>

#include "mv_frame.h"

namespace mv {

// The input as the wide kernel reads it. Byte offsets of every pixel from
// `data` fit in 32 bits (the renderer checks before choosing this path).
struct WideSource {
    const std::uint8_t *data;
    std::int64_t rowbytes;
    int width;
    int height;
    int edge_mode;
};

// Shades output pixels x_begin .. x_end - 1 of row y and stores them,
// straight, in the output's depth into the row that starts at `out`.
using WideRowFn = void (*)(const MV_Frame &F, const std::int32_t *tab, const float *pool, const WideSource &src,
                           int y, int x_begin, int x_end, void *out);

// The AVX2 row for depth 0 (8-bit), 1 (16-bit) or 2 (float); null otherwise.
// Call only on a processor that has AVX2.
WideRowFn WideRowAvx2(int depth);

}  // namespace mv

// The wide CPU builds of the kernel: the same kernel text compiled for
// several pixels of a row per call, once for AVX2 (8 lanes) and once for
// AVX-512 (16 lanes), chosen at run time.
//
// Only plain declarations live here: an inline function defined in this
// header would be compiled once with the wide instruction set and once
// without, and the linker could keep the wide copy for every caller.
#pragma once

#include <cstdint>

#include "mv_frame.h"

namespace mv {

// The input as the wide builds read it. Byte offsets of every pixel from
// `data` fit in 32 bits (the renderer checks before choosing a wide build).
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

// The row for depth 0 (8-bit), 1 (16-bit) or 2 (float); null otherwise. Call
// only on a processor that has the instruction set.
WideRowFn WideRowAvx2(int depth);
WideRowFn WideRowAvx512(int depth);

}  // namespace mv

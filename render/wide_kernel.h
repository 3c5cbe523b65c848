// The wide CPU builds of the kernel: the same kernel text compiled for
// several pixels of a row per call, once for AVX2 (8 lanes) and once for
// AVX-512 (16 lanes), chosen at run time.
//
// Only plain declarations live here: an inline function defined in this
// header would be compiled once with the wide instruction set and once
// without, and the linker could keep the wide copy for every caller.
#pragma once

#include <cstddef>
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

// A block of output handed to a wide build at once: at most kWideStrip
// columns of at most kWideBandRows rows.
constexpr int kWideStrip = 64;  // a multiple of every wide build's lanes
constexpr int kWideBandRows = 16;

// The working memory of one thread running the wide builds, 64-byte
// aligned: the footprints of one block (kWideFootprintBytes) and the
// premultiplied texels the block reads (kWideCacheTexels texels of four
// floats; a block that reads more reads the input directly).
constexpr std::size_t kWideFootprintBytes = static_cast<std::size_t>(kWideStrip) * kWideBandRows * 8 * 4;
constexpr int kWideCacheTexels = 32768;
struct WideScratch {
    void *footprints;
    float *texels;
};

// Shades output pixels x_begin .. x_end - 1 of rows y0 .. y1 - 1 (one block)
// and stores them in the output's depth; row y starts at
// out + (y - y0) * rowbytes. True when the block was shaded from the cache,
// false when it read the input directly.
using WideBlockFn = bool (*)(const MV_Frame &F, const std::int32_t *tab, const float *pool, const WideSource &src,
                             int y0, int y1, int x_begin, int x_end, std::uint8_t *out, std::int64_t rowbytes,
                             const WideScratch &scratch);

// The block for depth 0 (8-bit), 1 (16-bit), 2 (float) or 3 (premultiplied
// RGBA float, stored as PixelStore<PremultipliedRgba> stores it); null
// otherwise.
// Call only on a processor that has the instruction set.
WideBlockFn WideBlockAvx2(int depth);
WideBlockFn WideBlockAvx512(int depth);

}  // namespace mv

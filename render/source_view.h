// The CPU renderer's input as the kernel's host build reads it: one view per
// pixel depth, returning premultiplied alpha-first texels.
#pragma once

#include <cstdint>

#include "mv_kernel.h"
#include "premultiplied_rgba.h"

namespace mv {

// Turns one stored pixel into the premultiplied, alpha-first colour the kernel samples. A view
// settles the coordinates by the edge mode, reads four channels, scales them to float and
// multiplies colour by alpha; input that is already premultiplied is only reordered and made
// finite.
template <class Channel>
struct ChannelScale;
template <>
struct ChannelScale<std::uint8_t> {
    static constexpr float kToFloat = 1.0f / 255.0f;  // multiplied, never divided
};
template <>
struct ChannelScale<std::uint16_t> {
    // Full scale is 32768, not 65535, so a stored 16384 reads as 0.5.
    static constexpr float kToFloat = 1.0f / 32768.0f;  // exactly 2^-15
};
template <>
struct ChannelScale<float> {
    static constexpr float kToFloat = 1.0f;
};

template <class Channel>
struct SourceView {
    const std::uint8_t *data = nullptr;
    std::int64_t rowbytes = 0;
    int width = 0;
    int height = 0;
    int edge_mode = MV_EDGE_TRANSPARENT;

    mvf4 texel(int ix, int iy) const
    {
        // Takes the coordinates by address, so the pixel address must be computed after this call.
        if (!mv_texel_at(&ix, &iy, width, height, edge_mode))
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        // The row offset is in bytes and widened to 64 bits before multiplying, so large images do
        // not overflow int.
        const Channel *p =
            reinterpret_cast<const Channel *>(data + static_cast<std::int64_t>(iy) * rowbytes) + std::int64_t(ix) * 4;
        const float k = ChannelScale<Channel>::kToFloat;
        return mv_premul(mv_f4(static_cast<float>(p[0]) * k, static_cast<float>(p[1]) * k,
                               static_cast<float>(p[2]) * k, static_cast<float>(p[3]) * k),
                         MV_ALPHA_FIRST);
    }
};

template <>
struct SourceView<PremultipliedRgba> : SourceView<float> {
    // Hides the inherited texel without overriding it; a call through SourceView<float> would
    // multiply by alpha again.
    mvf4 texel(int ix, int iy) const
    {
        if (!mv_texel_at(&ix, &iy, width, height, edge_mode))
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        const float *p =
            reinterpret_cast<const float *>(data + static_cast<std::int64_t>(iy) * rowbytes) + std::int64_t(ix) * 4;
        return mv_f4(mv_finite(p[3]), mv_finite(p[0]), mv_finite(p[1]), mv_finite(p[2]));
    }
};

}  // namespace mv

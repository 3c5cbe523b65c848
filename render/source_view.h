// The CPU renderer's input as the kernel's host build reads it: one view per
// pixel depth, returning premultiplied alpha-first texels.
#pragma once

#include <cstdint>

#include "mv_kernel.h"

namespace mv {

template <class Channel>
struct ChannelScale;
template <>
struct ChannelScale<std::uint8_t> {
    static constexpr float kToFloat = 1.0f / 255.0f;  // multiplied, never divided
};
template <>
struct ChannelScale<std::uint16_t> {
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

    // The stored channels of texel (ix, iy): clamped to the edge in the
    // repeat mode, null outside the image otherwise. A view without input
    // never has the repeat mode, so clamping always lands on a real pixel.
    const Channel *channels(int ix, int iy) const
    {
        if (edge_mode == MV_EDGE_REPEAT) {
            ix = mv_clampi(ix, 0, width - 1);
            iy = mv_clampi(iy, 0, height - 1);
        } else if (ix < 0 || iy < 0 || ix >= width || iy >= height) {
            return nullptr;
        }
        return reinterpret_cast<const Channel *>(data + static_cast<std::int64_t>(iy) * rowbytes) +
               std::int64_t(ix) * 4;
    }

    mvf4 texel(int ix, int iy) const
    {
        const Channel *p = channels(ix, iy);
        if (!p)
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        const float k = ChannelScale<Channel>::kToFloat;
        float a = mv_finite(static_cast<float>(p[0]) * k);
        float r = mv_finite(static_cast<float>(p[1]) * k);
        float g = mv_finite(static_cast<float>(p[2]) * k);
        float b = mv_finite(static_cast<float>(p[3]) * k);
        return mv_f4(a, r * a, g * a, b * a);
    }
};

// Premultiplied red, green, blue, alpha floats, taken as they are (each
// component made finite).
struct PremultipliedRgba {
    float value;
};

template <>
struct SourceView<PremultipliedRgba> : SourceView<float> {
    mvf4 texel(int ix, int iy) const
    {
        const float *p = channels(ix, iy);
        if (!p)
            return mv_f4(0.0f, 0.0f, 0.0f, 0.0f);
        return mv_f4(mv_finite(p[3]), mv_finite(p[0]), mv_finite(p[1]), mv_finite(p[2]));
    }
};

}  // namespace mv

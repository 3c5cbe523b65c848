// Stores the kernel's premultiplied alpha-first colour as a straight pixel of
// the output's depth (the per-pixel path).
#pragma once

#include <cstdint>

#include "mv_kernel.h"
#include "mv_straight.h"
#include "source_view.h"

namespace mv {

template <class Channel>
struct PixelStore;

template <class Channel, int kScale>
struct IntegerStore {
    static void Put(Channel *px, mvf4 c)
    {
        float ch[4];
        if (!mv_straight(c, ch)) {
            px[0] = px[1] = px[2] = px[3] = 0;
            return;
        }
        const float scale = static_cast<float>(kScale);
        px[0] = static_cast<Channel>(mv_quantize_alpha(ch[0], scale));
        for (int k = 1; k < 4; ++k)
            px[k] = static_cast<Channel>(mv_quantize(ch[k], scale));
    }
};

template <>
struct PixelStore<std::uint8_t> : IntegerStore<std::uint8_t, 255> {};
template <>
struct PixelStore<std::uint16_t> : IntegerStore<std::uint16_t, 32768> {};
template <>
struct PixelStore<float> {
    static void Put(float *px, mvf4 c)
    {
        float ch[4];
        bool keep = mv_straight(c, ch);
        for (int k = 0; k < 4; ++k)
            px[k] = keep ? ch[k] : 0.0f;
    }
};

// The kernel's colour in red, green, blue, alpha order, premultiplied, with
// the alpha the straight depths store: at most 1 (the colour scaled down with
// it), and transparent black where those store it (alpha at most 1e-7 or
// NaN). A colour component that is not finite stores 0.
template <>
struct PixelStore<PremultipliedRgba> {
    static void Put(PremultipliedRgba *px, mvf4 c)
    {
        const float a = c.x;
        if (!(a > 1.0e-7f)) {
            px[0].value = px[1].value = px[2].value = px[3].value = 0.0f;
            return;
        }
        const float k = a > 1.0f ? 1.0f / a : 1.0f;
        px[0].value = mv_finite(c.y * k);
        px[1].value = mv_finite(c.z * k);
        px[2].value = mv_finite(c.w * k);
        px[3].value = a > 1.0f ? 1.0f : a;
    }
};

}  // namespace mv

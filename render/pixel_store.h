// Stores the kernel's premultiplied alpha-first colour as a straight pixel of
// the output's depth.
#pragma once

#include <algorithm>
#include <cstdint>

#include "mv_kernel.h"

namespace mv {

// Straight colour from the kernel's premultiplied alpha-first result. A NaN
// alpha fails the test too, so it can never leave NaN colour behind.
template <class Channel>
struct PixelStore;

template <class Channel, int kScale>
struct IntegerStore {
    static void Put(Channel *px, mvf4 c)
    {
        float a = c.x;
        if (!(a > 1.0e-7f)) {
            px[0] = px[1] = px[2] = px[3] = 0;
            return;
        }
        float r = 1.0f / a;
        float fa = std::min(std::max(a, 0.0f), 1.0f) * static_cast<float>(kScale) + 0.5f;
        px[0] = static_cast<Channel>(fa);
        px[1] = Quantize(c.y * r);
        px[2] = Quantize(c.z * r);
        px[3] = Quantize(c.w * r);
    }
    static Channel Quantize(float channel)
    {
        float v = channel * static_cast<float>(kScale) + 0.5f;
        if (!(v > 0.0f))
            return 0;  // also NaN
        return static_cast<Channel>(std::min(v, static_cast<float>(kScale)));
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
        float a = c.x;
        if (!(a > 1.0e-7f)) {
            px[0] = px[1] = px[2] = px[3] = 0.0f;
            return;
        }
        float r = 1.0f / a;
        px[0] = std::min(std::max(a, 0.0f), 1.0f);
        px[1] = c.y * r;
        px[2] = c.z * r;
        px[3] = c.w * r;
    }
};

}  // namespace mv

#include "value_noise.h"

#include <cmath>

namespace mv {
namespace {

// floor() as a lattice index; coordinates beyond the int32 range (where
// floats have no fraction left) saturate instead of overflowing.
std::int32_t LatticeIndex(float floored)
{
    if (!(floored > -2147483648.0f))
        return INT32_MIN;
    if (floored >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<std::int32_t>(floored);
}

float Fade(float f)
{
    return f * f * f * ((6.0f * f - 15.0f) * f + 10.0f);
}

float Lerp(float p, float q, float s)
{
    return p + (q - p) * s;
}

float LatticeValue(std::uint32_t ix, std::uint32_t row_hash)
{
    // 0x34000001 as a float: maps the 24 hashed bits onto [0, 2).
    const std::uint32_t bits = Hash32((ix * 0x9E3779B1u) ^ row_hash) & 0xFFFFFFu;
    return static_cast<float>(bits) * 1.1920930e-7f - 1.0f;
}

}  // namespace

float ValueNoise3(float x, float y, float z, std::uint32_t seed)
{
    const float flx = std::floor(x), fly = std::floor(y), flz = std::floor(z);
    const std::uint32_t ix = static_cast<std::uint32_t>(LatticeIndex(flx));
    const std::uint32_t iy = static_cast<std::uint32_t>(LatticeIndex(fly));
    const std::uint32_t iz = static_cast<std::uint32_t>(LatticeIndex(flz));
    const float sx = Fade(x - flx), sy = Fade(y - fly), sz = Fade(z - flz);

    float layer[2];
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint32_t zh = Hash32(((iz + k) * 0xC2B2AE3Du) ^ seed);
        const std::uint32_t y0 = Hash32((iy * 0x85EBCA77u) ^ zh);
        const std::uint32_t y1 = Hash32(((iy + 1u) * 0x85EBCA77u) ^ zh);
        const float top = Lerp(LatticeValue(ix, y0), LatticeValue(ix + 1u, y0), sx);
        const float bottom = Lerp(LatticeValue(ix, y1), LatticeValue(ix + 1u, y1), sx);
        layer[k] = Lerp(top, bottom, sy);
    }
    return Lerp(layer[0], layer[1], sz);
}

}  // namespace mv

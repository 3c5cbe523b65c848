// Integer hash and lattice value noise behind the Turbulence tool.
#pragma once

#include <cstdint>

namespace mv {

// lowbias32: a cheap integer hash with good avalanche, 32-bit wrap-around.
inline std::uint32_t Hash32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Three-dimensional value noise with quintic fade; values in [-1, 1), equal
// to the lattice value at integer coordinates.
float ValueNoise3(float x, float y, float z, std::uint32_t seed);

}  // namespace mv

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

// Four independent ValueNoise3 samples at once, bit for bit the same as four
// single calls; written lane by lane so that the compiler can vectorize it.
void ValueNoise3x4(const float x[4], const float y[4], const float z[4], const std::uint32_t seed[4], float out[4]);

}  // namespace mv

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
// to the lattice value at integer coordinates. Each of the cell's two
// lattice columns is interpolated across its rows and then its layers; the
// sample interpolates the two columns in x.
float ValueNoise3(float x, float y, float z, std::uint32_t seed);

// Four independent ValueNoise3 samples at once, bit for bit the same as four
// single calls.
void ValueNoise3x4(const float x[4], const float y[4], const float z[4], const std::uint32_t seed[4], float out[4]);

// ValueNoise3x4 along a line of samples that share z (fixed with the seeds)
// and y (fixed per line) and move in x: the layer and row hashes are taken
// once per line, and a sample's two columns only when its lattice column
// changes. Results are bit for bit those of ValueNoise3x4.
class ValueNoiseLine4 {
public:
    void SetZ(const float z[4], const std::uint32_t seed[4]);
    void SetY(const float y[4]);
    void Sample(const float x[4], float out[4]);
    // Lattice column ix of sample `lane` on the current line, as Sample
    // interpolates it: a sample at x in [ix, ix + 1) is Column(ix) +
    // (Column(ix + 1) - Column(ix)) * fade(x - ix).
    float Column(int lane, std::uint32_t ix) const;

private:
    struct Lane {
        std::uint32_t iz = 0, seed = 0;
        std::uint32_t row[2][2] = {{0, 0}, {0, 0}};  // [layer k][row b] hashes
        float sy = 0.0f, sz = 0.0f;
        bool cached = false;
        std::uint32_t ix = 0;
        float column[2] = {0.0f, 0.0f};  // columns ix and ix + 1
    };
    Lane lane_[4];
};

}  // namespace mv

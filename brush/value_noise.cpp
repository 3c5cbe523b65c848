#include "value_noise.h"

#include <cmath>

namespace mv {
namespace {

// floor() as a lattice index; coordinates beyond the int32 range (where
// floats have no fraction left) saturate instead of overflowing.
std::int32_t LatticeIndex(float floored)
{
    // Written as a negated test so that NaN also lands here instead of reaching the cast, which
    // would be undefined for it.
    if (!(floored > -2147483648.0f))
        return INT32_MIN;
    if (floored >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<std::int32_t>(floored);
}

// floor() without a library call on targets lacking a rounding instruction;
// exact wherever a float still has a fraction.
float FastFloor(float v)
{
    // From 2^23 upwards floats are whole numbers, and much larger ones would not fit the int32
    // cast below. NaN takes this path too.
    if (!(v > -8388608.0f && v < 8388608.0f))
        return std::floor(v);
    const float t = static_cast<float>(static_cast<std::int32_t>(v));
    // The cast truncates towards zero, so only negative fractions need the step down: -1.25
    // becomes -1, then -2, while -3 stays -3.
    return t > v ? t - 1.0f : t;
}

// Runs from 0 to 1 with zero slope and curvature at both ends, so neighbouring cells join
// smoothly. Fade(0.5) = 0.125 x 4 = 0.5.
float Fade(float f)
{
    return f * f * f * ((6.0f * f - 15.0f) * f + 10.0f);
}

// Returns p exactly at s = 0, which gives integer coordinates their plain lattice value.
float Lerp(float p, float q, float s)
{
    return p + (q - p) * s;
}

// Only x enters here; row_hash already carries y, z and the seed.
float LatticeValue(std::uint32_t ix, std::uint32_t row_hash)
{
    // 0x34000001 as a float: maps the 24 hashed bits onto [0, 2).
    const std::uint32_t bits = Hash32((ix * 0x9E3779B1u) ^ row_hash) & 0xFFFFFFu;
    // A float holds 24 bits exactly, so the cast does not round.
    return static_cast<float>(bits) * 1.1920930e-7f - 1.0f;
}

// The lattice column ix of a cell: its four values interpolated across the
// rows (sy) and then the layers (sz); the sample is then the two columns of
// its cell interpolated in x.
float ColumnValue(std::uint32_t ix, const std::uint32_t row[2][2], float sy, float sz)
{
    const float layer0 = Lerp(LatticeValue(ix, row[0][0]), LatticeValue(ix, row[0][1]), sy);
    const float layer1 = Lerp(LatticeValue(ix, row[1][0]), LatticeValue(ix, row[1][1]), sy);
    return Lerp(layer0, layer1, sz);
}

// Layer hashes (per lattice layer k), then row hashes [k][b].
void RowHashes(std::uint32_t iy, std::uint32_t iz, std::uint32_t seed, std::uint32_t row[2][2])
{
    for (std::uint32_t k = 0; k < 2; ++k) {
        const std::uint32_t zh = Hash32(((iz + k) * 0xC2B2AE3Du) ^ seed);
        row[k][0] = Hash32((iy * 0x85EBCA77u) ^ zh);
        row[k][1] = Hash32(((iy + 1u) * 0x85EBCA77u) ^ zh);
    }
}

}  // namespace

float ValueNoise3(float x, float y, float z, std::uint32_t seed)
{
    const float flx = FastFloor(x), fly = FastFloor(y), flz = FastFloor(z);
    const std::uint32_t ix = static_cast<std::uint32_t>(LatticeIndex(flx));
    const std::uint32_t iy = static_cast<std::uint32_t>(LatticeIndex(fly));
    const std::uint32_t iz = static_cast<std::uint32_t>(LatticeIndex(flz));
    const float sx = Fade(x - flx), sy = Fade(y - fly), sz = Fade(z - flz);
    std::uint32_t row[2][2];
    RowHashes(iy, iz, seed, row);
    return Lerp(ColumnValue(ix, row, sy, sz), ColumnValue(ix + 1u, row, sy, sz), sx);
}

void ValueNoise3x4(const float x[4], const float y[4], const float z[4], const std::uint32_t seed[4], float out[4])
{
    for (int l = 0; l < 4; ++l)
        out[l] = ValueNoise3(x[l], y[l], z[l], seed[l]);
}

void ValueNoiseLine4::SetZ(const float z[4], const std::uint32_t seed[4])
{
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const float flz = FastFloor(z[l]);
        lane.iz = static_cast<std::uint32_t>(LatticeIndex(flz));
        lane.seed = seed[l];
        lane.sz = Fade(z[l] - flz);
        lane.cached = false;
    }
}

void ValueNoiseLine4::SetY(const float y[4])
{
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const float fly = FastFloor(y[l]);
        lane.sy = Fade(y[l] - fly);
        RowHashes(static_cast<std::uint32_t>(LatticeIndex(fly)), lane.iz, lane.seed, lane.row);
        lane.cached = false;
    }
}

float ValueNoiseLine4::Column(int l, std::uint32_t ix) const
{
    const Lane &lane = lane_[l];
    return ColumnValue(ix, lane.row, lane.sy, lane.sz);
}

void ValueNoiseLine4::Sample(const float x[4], float out[4])
{
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const float flx = FastFloor(x[l]);
        const std::uint32_t ix = static_cast<std::uint32_t>(LatticeIndex(flx));
        if (!lane.cached || ix != lane.ix) {
            lane.column[0] = Column(l, ix);
            lane.column[1] = Column(l, ix + 1u);
            lane.ix = ix;
            lane.cached = true;
        }
        out[l] = Lerp(lane.column[0], lane.column[1], Fade(x[l] - flx));
    }
}

}  // namespace mv

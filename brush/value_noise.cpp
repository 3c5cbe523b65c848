/*
 * Computes value noise by hashing the eight corners of a lattice cell and blending them along x,
 * then y, then z. The hash is nested the other way round, seed and z first, then y, then x, which
 * lets ValueNoiseLine4 keep its z and y hashes while x moves. Its calls must run SetZ, SetY,
 * Sample, and SetY again after each SetZ. The single, four-lane and line forms repeat the same
 * arithmetic in the same order, so a change to one must be made in all three to keep their results
 * equal.
 */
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

}  // namespace

float ValueNoise3(float x, float y, float z, std::uint32_t seed)
{
    const float flx = FastFloor(x), fly = FastFloor(y), flz = FastFloor(z);
    // Unsigned, so the + 1 for the next corner wraps instead of overflowing: index -1 becomes
    // 0xFFFFFFFF and its neighbour 0.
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

void ValueNoise3x4(const float x[4], const float y[4], const float z[4], const std::uint32_t seed[4], float out[4])
{
    float sx[4], sy[4], sz[4];
    std::uint32_t ix[4], iy[4], iz[4];
    for (int l = 0; l < 4; ++l) {
        const float flx = FastFloor(x[l]), fly = FastFloor(y[l]), flz = FastFloor(z[l]);
        ix[l] = static_cast<std::uint32_t>(LatticeIndex(flx));
        iy[l] = static_cast<std::uint32_t>(LatticeIndex(fly));
        iz[l] = static_cast<std::uint32_t>(LatticeIndex(flz));
        sx[l] = Fade(x[l] - flx);
        sy[l] = Fade(y[l] - fly);
        sz[l] = Fade(z[l] - flz);
    }
    float layer[2][4];
    for (std::uint32_t k = 0; k < 2; ++k) {
        std::uint32_t y0[4], y1[4];
        for (int l = 0; l < 4; ++l) {
            // Each lane hashes with its own seed and z, so the lanes share nothing.
            const std::uint32_t zh = Hash32(((iz[l] + k) * 0xC2B2AE3Du) ^ seed[l]);
            y0[l] = Hash32((iy[l] * 0x85EBCA77u) ^ zh);
            y1[l] = Hash32(((iy[l] + 1u) * 0x85EBCA77u) ^ zh);
        }
        for (int l = 0; l < 4; ++l) {
            const float top = Lerp(LatticeValue(ix[l], y0[l]), LatticeValue(ix[l] + 1u, y0[l]), sx[l]);
            const float bottom = Lerp(LatticeValue(ix[l], y1[l]), LatticeValue(ix[l] + 1u, y1[l]), sx[l]);
            layer[k][l] = Lerp(top, bottom, sy[l]);
        }
    }
    for (int l = 0; l < 4; ++l)
        out[l] = Lerp(layer[0][l], layer[1][l], sz[l]);
}

void ValueNoiseLine4::SetZ(const float z[4], const std::uint32_t seed[4])
{
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const float flz = FastFloor(z[l]);
        const std::uint32_t iz = static_cast<std::uint32_t>(LatticeIndex(flz));
        lane.sz = Fade(z[l] - flz);
        for (std::uint32_t k = 0; k < 2; ++k)
            lane.layer[k] = Hash32(((iz + k) * 0xC2B2AE3Du) ^ seed[l]);
        // Stored corner values depend on z and the seed. The row hashes are stale from here as
        // well, until SetY rebuilds them.
        lane.cached = false;
    }
}

void ValueNoiseLine4::SetY(const float y[4])
{
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const float fly = FastFloor(y[l]);
        const std::uint32_t iy = static_cast<std::uint32_t>(LatticeIndex(fly));
        lane.sy = Fade(y[l] - fly);
        for (std::uint32_t k = 0; k < 2; ++k) {
            lane.row[k][0] = Hash32((iy * 0x85EBCA77u) ^ lane.layer[k]);
            lane.row[k][1] = Hash32(((iy + 1u) * 0x85EBCA77u) ^ lane.layer[k]);
        }
        // Without this, a new line starting in the column where the last one ended would reuse the
        // old line's corner values.
        lane.cached = false;
    }
}

void ValueNoiseLine4::Sample(const float x[4], float out[4])
{
    // Lane by lane in three passes, so that the two arithmetic passes can
    // run in vector lanes around the rare refill of lattice values.
    float flx[4], sx[4];
    for (int l = 0; l < 4; ++l) {
        flx[l] = FastFloor(x[l]);
        sx[l] = Fade(x[l] - flx[l]);
    }
    for (int l = 0; l < 4; ++l) {
        Lane &lane = lane_[l];
        const std::uint32_t ix = static_cast<std::uint32_t>(LatticeIndex(flx[l]));
        // The flag is needed beside the index because ix starts at 0, itself a real column. Lanes
        // refill separately: if x moves 0.04 per sample, a lane refills about every 25 samples,
        // and one moving 2.03 times as fast about every 12.
        if (lane.cached && ix == lane.ix)
            continue;
        for (int k = 0; k < 2; ++k)
            for (int b = 0; b < 2; ++b) {
                // Indexed [z layer][y row][x corner], the order in which the last pass blends
                // them.
                lane.value[k][b][0] = LatticeValue(ix, lane.row[k][b]);
                lane.value[k][b][1] = LatticeValue(ix + 1u, lane.row[k][b]);
            }
        lane.ix = ix;
        lane.cached = true;
    }
    for (int l = 0; l < 4; ++l) {
        const Lane &lane = lane_[l];
        float layer[2];
        for (int k = 0; k < 2; ++k) {
            // Only sx is new for each sample; sy and sz were faded once in SetY and SetZ.
            const float top = Lerp(lane.value[k][0][0], lane.value[k][0][1], sx[l]);
            const float bottom = Lerp(lane.value[k][1][0], lane.value[k][1][1], sx[l]);
            layer[k] = Lerp(top, bottom, lane.sy);
        }
        out[l] = Lerp(layer[0], layer[1], lane.sz);
    }
}

}  // namespace mv

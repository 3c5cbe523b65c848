/*
 * Checks a seeded 3D noise function for range, continuity and exact values, then holds its faster
 * forms to the same results. The single sample is the reference: its values at whole coordinates
 * are compared with a hash chain written out here, the four-lane call is compared with it lane by
 * lane, and the line sampler is compared with the four-lane call. An error in the single sample
 * can therefore pass the later comparisons, and only the first two tests would show it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "value_noise.h"

namespace mv {
namespace {

TEST(ValueNoise3, StaysInRangeAndIsContinuousAcrossLatticeCells)
{
    float lo = 1.0f, hi = -1.0f;
    for (int k = 0; k < 20000; ++k) {
        // The walk runs through negative and positive x and y, so rounding down below zero is
        // covered as well.
        const float x = -40.0f + 0.0137f * k, y = 3.3f - 0.0071f * k, z = 0.002f * k;
        const float v = ValueNoise3(x, y, z, 0x1234u);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.0f);
    EXPECT_LT(hi, 1.0f);
    EXPECT_LT(lo, -0.5f);  // the range is used, not a constant
    EXPECT_GT(hi, 0.5f);
    for (float c : {-3.0f, 0.0f, 7.0f}) {
        const float at = ValueNoise3(c, 2.0f, 5.0f, 9u);
        // The nearest float below c belongs to the previous lattice cell, so a wrong cell or
        // fraction at the seam shows up as a jump.
        EXPECT_NEAR(ValueNoise3(std::nextafter(c, -100.0f), 2.0f, 5.0f, 9u), at, 1e-5f);
        EXPECT_NEAR(ValueNoise3(2.0f, c - 1e-4f, 5.0f, 9u), ValueNoise3(2.0f, c, 5.0f, 9u), 1e-3f);
        EXPECT_NEAR(ValueNoise3(2.0f, 1.5f, c - 1e-4f, 9u), ValueNoise3(2.0f, 1.5f, c, 9u), 1e-3f);
    }
}

// The lattice values fix every stroke's turbulence pattern; this chain of
// hashes is the pattern's definition.
float LatticeValue(std::int32_t ix, std::int32_t iy, std::int32_t iz, std::uint32_t seed)
{
    // z is hashed first with the seed, then y, then x; another order gives another pattern. The
    // unsigned casts wrap negative indices modulo 2^32, so -2 enters as 4294967294.
    const std::uint32_t z = Hash32((static_cast<std::uint32_t>(iz) * 0xC2B2AE3Du) ^ seed);
    const std::uint32_t y = Hash32((static_cast<std::uint32_t>(iy) * 0x85EBCA77u) ^ z);
    const std::uint32_t v = Hash32((static_cast<std::uint32_t>(ix) * 0x9E3779B1u) ^ y) & 0xFFFFFFu;
    // The 24 bits kept above fit a float exactly. The factor is 2^-23, so 0 maps to -1, 8388608 to
    // 0 and the largest, 16777215, to just under 1.
    return static_cast<float>(v) * 1.1920930e-7f - 1.0f;
}

TEST(ValueNoise3, AtLatticePointsTakesTheLatticeValueExactly)
{
    const int points[][3] = {{0, 0, 0}, {-5, 4, -2}, {3, -1, 7}, {100000, -70000, 12}};
    for (const auto &p : points)
        for (std::uint32_t seed : {0u, 77u, 0xDEADBEEFu})
            EXPECT_EQ(ValueNoise3(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), seed),
                      LatticeValue(p[0], p[1], p[2], seed));
}

TEST(ValueNoise3, FourAtOnceEqualsFourSingleSamples)
{
    for (int k = 0; k < 2000; ++k) {
        const float x[4] = {-50.0f + 0.031f * k, 17.1f - 0.07f * k, 1e7f + k, -3.0f};
        const float y[4] = {0.013f * k, -0.5f * k, 2.5f, 1e9f};
        const float z[4] = {0.001f * k, 1.7f * 0.001f * k, -7.0f, 0.25f};
        const std::uint32_t seed[4] = {1u, 0xA511E9B3u, static_cast<std::uint32_t>(k), 0xFFFFFFFFu};
        float out[4];
        ValueNoise3x4(x, y, z, seed, out);
        for (int l = 0; l < 4; ++l)
            ASSERT_EQ(out[l], ValueNoise3(x[l], y[l], z[l], seed[l])) << k << " lane " << l;
    }
}

TEST(ValueNoise3, LinesOfSamplesEqualFourAtOnce)
{
    struct Line {
        float z[4];
        float y0, dy, x0, dx;  // y steps per line, x per sample
    } lines[] = {
        {{0.0f, 0.0f, 0.0f, 0.0f}, -3.2f, 0.37f, -20.0f, 0.013f},
        {{0.75f, 1.275f, 0.75f, 1.275f}, 5.0f, 0.5f, 8.0f, -0.21f},   // back across lattice columns
        {{-2.5f, 3.0f, 1e7f, -1e9f}, 1e7f, 1.0f, 16777000.0f, 2.0f},  // no fraction left
        {{0.1f, 0.2f, 0.3f, 0.4f}, 0.0f, 1.0f, -1.0f, 0.25f},         // integer rows and columns
    };
    const std::uint32_t seed[4] = {3u, 0xA511E9B3u, 0x63D83595u, 0xFFFFFFFFu};
    for (const Line &line : lines) {
        ValueNoiseLine4 noise;
        // State is built from the outside in: SetZ once per line, SetY once per row, then many
        // calls of Sample, which rely on both.
        noise.SetZ(line.z, seed);
        for (int r = 0; r < 6; ++r) {
            const float y = line.y0 + line.dy * r;
            const float ys[4] = {y, 2.03f * y - 5.3f, y - 23.9f, -y};
            noise.SetY(ys);
            for (int k = 0; k < 300; ++k) {
                const float x = line.x0 + line.dx * k;
                // Lane 3 breaks its steady run at every seventh sample, so anything kept from the
                // previous sample has to be checked before it is used again.
                const float xs[4] = {x, 2.03f * x + 17.1f, x + 41.7f, (k % 7 == 3) ? x - 9.0f : -x};
                float got[4], want[4];
                noise.Sample(xs, got);
                ValueNoise3x4(xs, ys, line.z, seed, want);
                for (int l = 0; l < 4; ++l)
                    ASSERT_EQ(std::memcmp(&got[l], &want[l], sizeof(float)), 0) << r << ", " << k << " lane " << l;
            }
        }
    }
}

}  // namespace
}  // namespace mv

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "render_case.h"
#include "win_test_util.h"

namespace mvtest {
namespace {

// The Linux build rendered the same case at build time; the Windows build
// must agree bit for bit in every depth (same kernel source, no fused
// multiply-adds, no double-precision detours).
TEST(WindowsRender, MatchesTheLinuxBuildBitForBit)
{
    for (mv::PixelDepth depth : kReferenceDepths) {
        const std::string name = ReferenceFileName(depth);
        SCOPED_TRACE(name);
        const auto reference = ReadFileBytes(std::string(MV_REFERENCE_DIR) + "/" + name);
        const auto ours = RenderReferenceCase(depth);
        ASSERT_EQ(ours.size(), reference.size());
        std::size_t first = ours.size(), differing = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != reference[i]) {
                first = std::min(first, i);
                ++differing;
            }
        EXPECT_EQ(differing, 0u) << "first difference at byte " << first;
    }
}

TEST(WindowsRender, TheReferenceCaseIsNotTrivial)
{
    // A render that ignored the field or the source would still match a
    // reference made the same wrong way; the output must differ from the
    // undistorted picture and from an empty one.
    const auto out = RenderReferenceCase(mv::Depth8);
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < out.size(); i += 4)
        opaque += out[i] != 0;
    EXPECT_GT(opaque, out.size() / 8);
    std::size_t varied = 0;
    for (std::size_t i = 4; i < out.size(); ++i)
        varied += out[i] != out[i - 4];
    EXPECT_GT(varied, out.size() / 4);
}

// The OpenFX plug-in's depth reads and stores premultiplied colour: the
// same case's pixels are the straight render's, premultiplied (the two paths
// filter the same premultiplied values, so they differ by rounding only).
TEST(WindowsRender, PremultipliedDepthIsTheStraightRenderPremultiplied)
{
    const auto straight = RenderReferenceCase(mv::Depth32f);
    const auto premultiplied = RenderReferenceCase(mv::Depth32fPremultipliedRgba);
    ASSERT_EQ(straight.size(), premultiplied.size());
    const std::size_t n = straight.size() / 16;
    std::vector<float> s(n * 4), p(n * 4);
    std::memcpy(s.data(), straight.data(), straight.size());
    std::memcpy(p.data(), premultiplied.data(), premultiplied.size());
    double worst = 0.0;
    std::size_t covered = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const float *argb = &s[k * 4], *rgba = &p[k * 4];
        covered += argb[0] > 0.0f;
        worst = std::max(worst, static_cast<double>(std::fabs(rgba[3] - argb[0])));
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, static_cast<double>(std::fabs(rgba[c] - argb[c + 1] * argb[0])));
    }
    EXPECT_LE(worst, 1e-5);
    EXPECT_GT(covered, n / 8);
}

}  // namespace
}  // namespace mvtest

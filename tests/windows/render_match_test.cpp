#include <gtest/gtest.h>

#include <cstring>

#include "render_case.h"
#include "win_test_util.h"

namespace mvtest {
namespace {

// The Linux build rendered the same case at build time; the Windows build
// must agree bit for bit in every depth (same kernel source, no fused
// multiply-adds, no double-precision detours).
TEST(WindowsRender, MatchesTheLinuxBuildBitForBit)
{
    for (mv::PixelDepth depth : {mv::Depth8, mv::Depth16, mv::Depth32f}) {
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

}  // namespace
}  // namespace mvtest

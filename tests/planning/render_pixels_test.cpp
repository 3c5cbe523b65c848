// Pixels of renders through the host against the renderer driven directly.
#include <algorithm>

#include "render_fixture.h"

namespace mvtest {
namespace {

using mv::headless::Downsample;
using mv::headless::LegacySpec;
using mv::headless::RenderOutcome;

// The layer is 320 x 200 full-res; the bump sits at node (10, 8), spacing 8,
// moved by an offset of about (100, 40) into the layer.
constexpr double kOffsetX = 100.0;
constexpr double kOffsetY = 40.0;

// The centre lies at (10 * 8, 8 * 8) = (80, 64) in the mesh and at (180, 104) on the layer once
// the offset is added. With a radius of 6 * 8 = 48 px the whole bump stays inside the 320 x 200
// layer.
std::vector<std::uint8_t> TestBump() { return BumpMesh(8.0f, 10, 8, 6, 14.0f, -9.0f); }

struct SmartCase {
    const char *name;
    mv::headless::PixelDepth depth;
    int edges;
    // Popup entries as the host stores them, counted from 1. The direct renderer gets aa_max and
    // bicubic instead, so each case also fixes what an entry means: 1, 2 and 3 stand for aa_max 1,
    // 4 and 8.
    A_long aa_popup, sampling_popup;
    double percentage;
    PF_RationalScale ds;
    bool alpha_ramp;
    int aa_max, bicubic;  // what the popups mean
    // The offset must be a whole number of render px at the case's scale. 100 / 3 is not, and the
    // two sides could then differ by a rounding, so the case at a third gives its own values.
    double off_x = kOffsetX, off_y = kOffsetY;  // full-res, exact at the case's resolution
};

class SmartMatchesDirectTest : public RenderTest, public ::testing::WithParamInterface<SmartCase> {};

TEST_P(SmartMatchesDirectTest, SmartRenderEqualsTheRendererOnTheSameFrame)
{
    const SmartCase &c = GetParam();
    const auto layer = SmoothLayer(320, 200, c.depth, c.alpha_ramp);
    renderer_->SetLayerImage(layer);
    SetMesh(TestBump());
    SetEdges(c.edges);
    SetPercentage(c.percentage);
    mv::headless::SetPopupValue(*host_, mv::kParamAntialiasing, c.aa_popup);
    mv::headless::SetPopupValue(*host_, mv::kParamSampling, c.sampling_popup);
    mv::headless::SetPointValue(*host_, mv::kParamMeshOffset, c.off_x, c.off_y);
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = c.ds;
    const RenderOutcome out = renderer_->Render(spec);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    // Two empty images would compare as equal.
    ASSERT_GT(out.output.width, 0);

    // The second path: the same settings, written by hand without going through the host's
    // parameters.
    DirectSettings s;
    s.mesh = TestBump();
    // Converted before dividing, as 1 / 2 in integers would be 0.
    s.ds_x = s.ds_y = static_cast<double>(c.ds.num) / c.ds.den;
    s.off_x = c.off_x;
    s.off_y = c.off_y;
    s.amount = static_cast<float>(c.percentage / 100.0);
    s.edge_mode = c.edges;
    s.aa_max = c.aa_max;
    s.bicubic = c.bicubic;
    // The direct renderer needs the reduced input that the host hands the effect at this
    // resolution.
    const Image src = Downsample(*layer, c.ds, c.ds);
    std::string where;
    // The output rectangle is taken over from the host render, so this compares pixels and input
    // placement, not the choice of the rectangle.
    EXPECT_TRUE(SamePixels(out.output, DirectRender(s, src, out.output), &where)) << where;
}

// At half resolution the host delivers the offset as (50, 20) render pixels;
// the direct frame is given (100, 40) full-res pixels. At a third, (96, 42)
// is delivered as exactly (32, 14).
INSTANTIATE_TEST_SUITE_P(
    Planning, SmartMatchesDirectTest,
    ::testing::Values(SmartCase{"8bit", mv::headless::Depth8, MV_EDGE_TRANSPARENT, 2, 1, 100, {1, 1}, false, 4, 1},
                      SmartCase{"16bit_repeat_high_bilinear", mv::headless::Depth16, MV_EDGE_REPEAT, 3, 2, 150, {1, 1}, true,
                                8, 0},
                      SmartCase{"float_third_off", mv::headless::Depth32f, MV_EDGE_TRANSPARENT, 1, 1, 60, {1, 3}, true, 1, 1, 96, 42},
                      SmartCase{"8bit_half", mv::headless::Depth8, MV_EDGE_TRANSPARENT, 2, 1, 100, {1, 2}, false, 4, 1},
                      SmartCase{"odd_popup_is_normal", mv::headless::Depth8, MV_EDGE_TRANSPARENT, 7, 1, 100, {1, 1}, false, 4,
                                1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RenderTest, LegacyRenderPlacesOutputAndInputByTheirOrigins)
{
    const auto layer = SmoothLayer(120, 90, mv::headless::Depth16, true);
    renderer_->SetLayerImage(layer);
    const auto mesh = BumpMesh(8.0f, 6, 5, 4, 9.0f, 5.0f);
    SetMesh(mesh);
    LegacySpec spec;
    // All four origins differ and have mixed signs, so a swapped axis or a lost minus changes the
    // picture.
    spec.output_origin_x = 10;
    spec.pre_effect_source_origin_x = -4;
    spec.output_origin_y = 3;
    spec.pre_effect_source_origin_y = 2;
    const auto out = renderer_->RenderLegacy(spec);
    ASSERT_EQ(out.err, PF_Err_NONE);

    DirectSettings s;
    s.mesh = mesh;
    // A copy, because the shared layer is const and its origin has to be set for the direct
    // render.
    Image src = *layer;
    src.origin_x = 4;  // -pre_effect_source_origin
    src.origin_y = -2;
    Image like = out.output;
    like.origin_x = -6;  // -(output_origin + pre_effect_source_origin)
    like.origin_y = -5;
    // The same pixels under the origin that the direct render uses; SamePixels would otherwise
    // stop at the geometry check.
    Image got = out.output;
    got.origin_x = like.origin_x;
    got.origin_y = like.origin_y;
    std::string where;
    EXPECT_TRUE(SamePixels(got, DirectRender(s, src, like), &where)) << where;

    // The abort check is polled from the calling thread after each of its
    // bands; on a busy machine the renderer's own threads may take them all.
    LegacySpec aborted = spec;
    // The first poll cancels. The retries below cover runs in which the calling thread got no band
    // and so never polled.
    aborted.abort_after_polls = 0;
    auto stopped = renderer_->RenderLegacy(aborted);
    for (int retry = 0; retry < 5 && stopped.abort_polls == 0; ++retry)
        stopped = renderer_->RenderLegacy(aborted);
    EXPECT_EQ(stopped.err, PF_Interrupt_CANCEL);
}

// Premultiplied 2 x 2 box average of a float image, aligned on even pixels.
Image Shrink2(const Image &full)
{
    Image out;
    // An odd last row or column is dropped by the division.
    out.Allocate(full.width / 2, full.height / 2, mv::headless::Depth32f, 0);
    // Exact for even origins; -3 / 2 would give -1 and shift the picture, so the caller asserts
    // that both are even.
    out.origin_x = full.origin_x / 2;
    out.origin_y = full.origin_y / 2;
    for (A_long y = 0; y < out.height; ++y)
        for (A_long x = 0; x < out.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int v = 0; v < 2; ++v)
                for (int u = 0; u < 2; ++u) {
                    // Colours are weighted by alpha so that transparent pixels add no colour. One
                    // opaque red pixel among three transparent ones gives alpha 0.25 and red 1.0,
                    // not red 0.25.
                    const float a = Channel(full, 2 * x + u, 2 * y + v, 0);
                    sum[0] += a;
                    for (int c = 1; c < 4; ++c)
                        sum[c] += a * Channel(full, 2 * x + u, 2 * y + v, c);
                }
            float px[4] = {sum[0] / 4, 0, 0, 0};
            // Divides the alpha back out, and gives black where all four pixels are transparent
            // and the division would be 0 / 0.
            for (int c = 1; c < 4; ++c)
                px[c] = sum[0] > 0 ? sum[c] / sum[0] : 0.0f;
            std::memcpy(out.Row(y) + static_cast<std::size_t>(x) * 16, px, 16);
        }
    return out;
}

TEST_F(RenderTest, HalfResolutionAgreesWithFullResolutionShrunk)
{
    // Tolerance: 0.01 of full scale per channel, inside the layer away from its
    // border, where the picture and the field are smooth.
    constexpr float kTolerance = 0.01f;
    // Float pixels keep the rounding of the integer depths out of the tolerance.
    renderer_->SetLayerImage(SmoothLayer(320, 200, mv::headless::Depth32f));
    SetMesh(TestBump());
    mv::headless::SetPointValue(*host_, mv::kParamMeshOffset, kOffsetX, kOffsetY);
    const RenderOutcome full = renderer_->Render(RenderSpec());
    RenderSpec half_spec;
    half_spec.downsample_x = half_spec.downsample_y = PF_RationalScale{1, 2};
    const RenderOutcome half = renderer_->Render(half_spec);
    ASSERT_EQ(full.err(), PF_Err_NONE);
    ASSERT_EQ(half.err(), PF_Err_NONE);
    // The 2 x 2 boxes line up with half-resolution pixels just for even origins. A negative odd
    // origin leaves -1 here and fails as well.
    ASSERT_EQ(full.output.origin_x % 2, 0);
    ASSERT_EQ(full.output.origin_y % 2, 0);
    const Image shrunk = Shrink2(full.output);
    float worst = 0.0f;
    int compared = 0;
    // The layer is 160 x 100 px at half resolution. Leaving out 4 px on each side compares 152 *
    // 92 = 13984 pixels.
    for (A_long y = 4; y < 100 - 4; ++y)
        for (A_long x = 4; x < 160 - 4; ++x) {
            // x and y are positions on the layer. Each image is indexed from its own origin, and
            // the two outputs need not start at the same place.
            const A_long hx = x - half.output.origin_x, hy = y - half.output.origin_y;
            const A_long sx = x - shrunk.origin_x, sy = y - shrunk.origin_y;
            // Channel does no range check, so a position outside the buffer has to stop the test
            // here.
            ASSERT_TRUE(hx >= 0 && hy >= 0 && hx < half.output.width && hy < half.output.height);
            ASSERT_TRUE(sx >= 0 && sy >= 0 && sx < shrunk.width && sy < shrunk.height);
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(Channel(half.output, hx, hy, c) - Channel(shrunk, sx, sy, c)));
            ++compared;
        }
    EXPECT_LE(worst, kTolerance) << compared << " pixels";
}

TEST_F(RenderTest, FramesRenderedTogetherMatchFramesRenderedInTurn)
{
    renderer_->SetLayerImage(SmoothLayer(160, 120, mv::headless::Depth8));
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh(8.0f, 8, 7, 5, 12.0f, 3.0f), true, 0);
    host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh(8.0f, 10, 6, 4, -6.0f, 10.0f), true, 30);
    std::vector<RenderSpec> specs;
    // Deliberately out of order, with 11 last. Indexes 0, 2 and 4 (times 0, 15 and 30) are
    // compared with each other at the end.
    for (A_long t : {0, 7, 15, 22, 30, 11}) {
        RenderSpec spec;
        spec.time = t;
        // One frame at another resolution, so frames in flight together do not all share the same
        // scale.
        if (t == 22)
            spec.downsample_x = spec.downsample_y = PF_RationalScale{1, 2};
        specs.push_back(spec);
    }
    const auto together = renderer_->RenderConcurrently(specs);
    ASSERT_EQ(together.size(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // The same spec rendered with nothing beside it. Any state shared between the concurrent
        // frames would show as a difference from this.
        const RenderOutcome alone = renderer_->Render(specs[i]);
        ASSERT_EQ(alone.err(), PF_Err_NONE);
        ASSERT_EQ(together[i].err(), PF_Err_NONE);
        std::string where;
        EXPECT_TRUE(SamePixels(together[i].output, alone.output, &where)) << specs[i].time << ": " << where;
    }
    // The keyframes differ, so a frame between them is neither end.
    EXPECT_FALSE(SamePixels(together[2].output, together[0].output));
    EXPECT_FALSE(SamePixels(together[2].output, together[4].output));
}

}  // namespace
}  // namespace mvtest

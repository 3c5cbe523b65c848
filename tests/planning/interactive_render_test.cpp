// Renders as an interactive host makes them, frame after frame: outputs in
// buffers given back from earlier frames, and the request's own copy of the
// stored mesh while painting may rewrite it.
#include "render_fixture.h"
#include "screen_image.h"

namespace mvtest {
namespace {

using mv::headless::RenderOutcome;

struct RecycleCase {
    const char *name;
    mv::headless::PixelDepth depth;
    PF_LRect first;   // request of the frame whose buffer is given back
    PF_LRect second;  // request rendered into it
};

class RecycleTest : public RenderTest, public ::testing::WithParamInterface<RecycleCase> {};

TEST_P(RecycleTest, AFrameInARecycledBufferEqualsAFreshOne)
{
    const RecycleCase &c = GetParam();
    renderer_->SetLayerImage(SmoothLayer(160, 120, c.depth, true));
    SetMesh(BumpMesh(10.0f, 8, 6, 5, 30.0f, -12.0f));
    RenderSpec first;
    first.request = c.first;
    RenderOutcome old = renderer_->Render(first);
    ASSERT_EQ(old.err(), PF_Err_NONE);
    ASSERT_FALSE(old.output.bytes.empty());
    const std::uint8_t *buffer = old.output.bytes.data();
    renderer_->Recycle(std::move(old.output));

    // Another mesh, so every pixel of the old frame differs from the new.
    SetMesh(BumpMesh(10.0f, 7, 5, 6, -25.0f, 18.0f));
    RenderSpec second;
    second.request = c.second;
    const RenderOutcome reused = renderer_->Render(second);
    ASSERT_EQ(reused.err(), PF_Err_NONE);
    EXPECT_EQ(reused.output.bytes.data(), buffer) << "the given-back buffer was not used";
    const RenderOutcome fresh = renderer_->Render(second);
    ASSERT_EQ(fresh.err(), PF_Err_NONE);
    ASSERT_NE(fresh.output.bytes.data(), buffer);
    std::string where;
    EXPECT_TRUE(SamePixels(reused.output, fresh.output, &where)) << where;
}

INSTANTIATE_TEST_SUITE_P(Planning, RecycleTest,
                         ::testing::Values(RecycleCase{"same_8bit", mv::headless::Depth8, {0, 0, 160, 120}, {0, 0, 160, 120}},
                                           RecycleCase{"smaller_16bit", mv::headless::Depth16, {0, 0, 160, 120},
                                                       {20, 10, 90, 70}},
                                           RecycleCase{"smaller_float", mv::headless::Depth32f, {-40, -40, 200, 160},
                                                       {5, 5, 150, 100}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RenderTest, AStoppedFrameInARecycledBufferShowsNoEarlierPixels)
{
    renderer_->SetLayerImage(SmoothLayer(120, 90, mv::headless::Depth8));
    SetMesh(BumpMesh(10.0f, 6, 4, 4, 20.0f, 0.0f));
    RenderSpec stopped;
    stopped.abort_after_polls = 0;
    // The renderer polls from the calling thread after each of its bands; on
    // a busy machine its own threads may take every band first.
    RenderOutcome out;
    for (int attempt = 0; attempt < 5 && out.abort_polls == 0; ++attempt) {
        RenderOutcome old = renderer_->Render(RenderSpec());
        ASSERT_EQ(old.err(), PF_Err_NONE);
        renderer_->Recycle(std::move(old.output));
        out = renderer_->Render(stopped);
    }
    ASSERT_EQ(out.err(), PF_Interrupt_CANCEL);
    ASSERT_FALSE(out.output.bytes.empty());
    for (std::uint8_t b : out.output.bytes)
        ASSERT_EQ(b, 0);
}

struct CopyCase {
    const char *name;
    bool keyframes;  // the mesh is interpolated between two keyframes
    PF_Err pre_render_err;
};

class OwnCopyTest : public RenderTest, public ::testing::WithParamInterface<CopyCase> {};

// The request's copies of the stored mesh are given back when it ends,
// whichever command failed.
TEST_P(OwnCopyTest, EveryCopyIsGivenBack)
{
    const CopyCase &c = GetParam();
    renderer_->SetLayerImage(SmoothLayer(80, 60, mv::headless::Depth8));
    renderer_->SetCopyArbitraryValues(true);
    if (c.keyframes) {
        host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh(10.0f, 4, 3, 3, 10.0f, 0.0f), true, 0);
        host_->SetArbBytes(mv::kParamDistortionMesh, BumpMesh(10.0f, 4, 3, 3, -10.0f, 5.0f), true, 10);
    } else {
        SetMesh(BumpMesh(10.0f, 4, 3, 3, 10.0f, 0.0f));
    }
    const std::size_t live = host_->handles().LiveCount();
    RenderSpec spec;
    spec.time = c.keyframes ? 5 : 0;
    spec.layer_checkout_err = c.pre_render_err;
    const RenderOutcome out = renderer_->Render(spec);
    EXPECT_EQ(out.pre_render_err, c.pre_render_err);
    EXPECT_EQ(host_->handles().LiveCount(), live);
    EXPECT_TRUE(host_->handles().Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Planning, OwnCopyTest,
                         ::testing::Values(CopyCase{"stored", false, PF_Err_NONE},
                                           CopyCase{"interpolated", true, PF_Err_NONE},
                                           CopyCase{"pre_render_fails", false, PF_Err_OUT_OF_MEMORY}),
                         [](const auto &info) { return std::string(info.param.name); });

// The window's pixels: one word 0xAARRGGBB per pixel from every depth.
struct ScreenCase {
    const char *name;
    mv::headless::PixelDepth depth;
    double value;     // every channel, in the depth's own units
    unsigned shown;   // the channel on the screen
    A_long width = 3, height = 2;
};

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTest, EveryChannelLandsInItsByteOfTheWord)
{
    const ScreenCase &c = GetParam();
    Image image;
    image.Allocate(c.width, c.height, c.depth, 12);
    // Alpha carries the value; red, green and blue the full and no scale.
    for (A_long y = 0; y < image.height; ++y)
        for (A_long x = 0; x < image.width; ++x) {
            std::uint8_t *p = image.Row(y) + x * image.PixelSize();
            const double full = c.depth == mv::headless::Depth8 ? 255.0 : c.depth == mv::headless::Depth16 ? 32768.0 : 1.0;
            const double channels[4] = {c.value, full, 0.0, c.value};
            for (int k = 0; k < 4; ++k) {
                if (c.depth == mv::headless::Depth8) {
                    p[k] = static_cast<std::uint8_t>(channels[k]);
                } else if (c.depth == mv::headless::Depth16) {
                    const auto v = static_cast<std::uint16_t>(channels[k]);
                    std::memcpy(p + 2 * k, &v, 2);
                } else {
                    const auto v = static_cast<float>(channels[k]);
                    std::memcpy(p + 4 * k, &v, 4);
                }
            }
        }
    std::vector<std::uint32_t> words(static_cast<std::size_t>(image.width) * image.height, 0xdeadbeefu);
    mv::headless::ToScreen(image, reinterpret_cast<std::uint8_t *>(words.data()), image.width * 4);
    for (std::uint32_t w : words)
        EXPECT_EQ(w, (c.shown << 24) | (255u << 16) | c.shown) << std::hex << w;
}

INSTANTIATE_TEST_SUITE_P(Planning, ScreenTest,
                         ::testing::Values(ScreenCase{"8bit", mv::headless::Depth8, 77, 77},
                                           ScreenCase{"16bit_half", mv::headless::Depth16, 16384, 128},
                                           ScreenCase{"16bit_over", mv::headless::Depth16, 40000, 255},
                                           ScreenCase{"16bit_rounds", mv::headless::Depth16, 129, 1},
                                           ScreenCase{"float_half", mv::headless::Depth32f, 0.5, 128},
                                           ScreenCase{"float_over", mv::headless::Depth32f, 1.5, 255},
                                           ScreenCase{"float_under", mv::headless::Depth32f, -0.25, 0},
                                           ScreenCase{"8bit_big", mv::headless::Depth8, 200, 200, 720, 401},
                                           ScreenCase{"float_big", mv::headless::Depth32f, 0.25, 64, 640, 480}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mvtest

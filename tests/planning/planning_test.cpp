// What the pre-render asks of the input and promises for the output, seen
// from the host's side of the smart-render callbacks.
#include "render_fixture.h"

namespace mvtest {
namespace {

using mv::headless::RenderOutcome;

// Percentage and downsample both scale the shift part of the margin. Of the 197 px expected at 100
// %, 156 follow the shift and 41 do not: 200 % gives 2 * 156 + 41 = 353, half resolution gives 78
// + 41 = 119. Where nothing can move a pixel, the margin drops to 8.
struct MarginCase {
    const char *name;
    double percentage;
    PF_RationalScale ds;
    int mesh;  // 0: max shift 100, 1: no tiles, 2: unreadable bytes
    A_long margin;
};

class MarginTest : public RenderTest, public ::testing::WithParamInterface<MarginCase> {};

TEST_P(MarginTest, InputRequestIsTheOutputRequestGrownByTheReadMargin)
{
    const MarginCase &c = GetParam();
    renderer_->SetLayerImage(SmoothLayer(200, 100, mv::headless::Depth8));
    // The third entry is no mesh at all. The case using it expects a successful render with the
    // same margin as an empty mesh, so unreadable bytes must not turn into an error.
    const std::vector<std::uint8_t> meshes[] = {BlockMesh(10.0f, 0, 0, 3, 3, 100.0f, 0.0f), mv::EmptyMesh(),
                                                {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 's', 'h'}};
    SetMesh(meshes[c.mesh]);
    SetPercentage(c.percentage);
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = c.ds;
    // With a margin of 197 the grown rectangle runs from -187 to 257 across and from -177 to 277
    // down, past the 200 x 100 layer on every side. The input request is therefore expected
    // unclipped.
    spec.request = PF_LRect{10, 20, 60, 80};
    const RenderOutcome out = renderer_->Render(spec);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    EXPECT_EQ(out.layer_checkouts, 1);
    const PF_LRect &r = out.input_request.rect;
    EXPECT_EQ(r.left, 10 - c.margin);
    EXPECT_EQ(r.top, 20 - c.margin);
    EXPECT_EQ(r.right, 60 + c.margin);
    EXPECT_EQ(r.bottom, 80 + c.margin);
    // Holds for the cases without distortion too, since they still check the input out.
    EXPECT_TRUE(out.input_checked_in);
}

INSTANTIATE_TEST_SUITE_P(Planning, MarginTest,
                         ::testing::Values(MarginCase{"full", 100, {1, 1}, 0, 197},
                                           MarginCase{"half", 100, {1, 2}, 0, 119},
                                           MarginCase{"double", 200, {1, 1}, 0, 353},
                                           MarginCase{"off", 0, {1, 1}, 0, 8},
                                           MarginCase{"empty", 100, {1, 1}, 1, 8},
                                           MarginCase{"unreadable", 100, {1, 1}, 2, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// The result's right edge is the smallest of the footprint's edge, the layer's edge plus the read
// margin, and the layer's edge plus the fixed bound. For one tile at column 1 with spacing 10, the
// nodes are 16 to 31 and the footprint ends at (31 + 2) * 10 = 330. Shift 5 allows only 200 + 48 =
// 248, so the margin wins; shift 100 allows 397, so the footprint wins.
struct GrowCase {
    const char *name;
    int edges;
    float spacing;
    int tiles;  // tiles in a row from tile column `first`
    int first;
    float shift;
    PF_RationalScale ds;
    A_long left, right, top;  // expected max_result_rect edges
};

class GrowthTest : public RenderTest, public ::testing::WithParamInterface<GrowCase> {};

// Layer 200 x 100 full-res; the painted tiles sit past its right edge.
TEST_P(GrowthTest, OutputGrowsPastTheLayerOnlyWithinTheBounds)
{
    const GrowCase &c = GetParam();
    renderer_->SetLayerImage(SmoothLayer(200, 100, mv::headless::Depth8));
    // BlockMesh takes inclusive node indices and a tile is 16 nodes wide, hence the - 1: first 1
    // and tiles 1 give nodes 16 to 31. The row starts at node 0, so the footprint's top is two
    // nodes above the layer: -20 at spacing 10.
    SetMesh(BlockMesh(c.spacing, c.first * 16, 0, (c.first + c.tiles) * 16 - 1, 15, c.shift, 0.0f));
    SetEdges(c.edges);
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = c.ds;
    spec.request = PF_LRect{0, 0, 50, 50};
    const RenderOutcome out = renderer_->Render(spec);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    const PF_LRect &m = out.pre_render.max_result_rect;
    // The layer's own extent as the host reported it. Its left edge at 0 anchors the expected
    // edges below, which are measured from the layer.
    const PF_LRect &own = out.input_checkout.max_result_rect;
    EXPECT_EQ(own.left, 0);
    EXPECT_EQ(m.left, c.left);
    EXPECT_EQ(m.right, c.right);
    EXPECT_EQ(m.top, c.top);
    // The result never leaves the request.
    const PF_LRect &res = out.pre_render.result_rect;
    EXPECT_EQ(res.left, 0);
    EXPECT_EQ(res.top, 0);
    EXPECT_EQ(res.right, 50);
    EXPECT_EQ(res.bottom, 50);
    EXPECT_EQ(out.output.width, 50);
    EXPECT_EQ(out.output.height, 50);
}

// Footprint: tiles +-2 nodes. Shift 5: read margin 48; shift 100: 197 (the
// footprint's own edge, 330, binds); shift 10000: the 8192 px bound binds.
INSTANTIATE_TEST_SUITE_P(
    Planning, GrowthTest,
    ::testing::Values(GrowCase{"margin_binds", MV_EDGE_TRANSPARENT, 10, 1, 1, 5, {1, 1}, 0, 248, -20},
                      GrowCase{"footprint_binds", MV_EDGE_TRANSPARENT, 10, 1, 1, 100, {1, 1}, 0, 330, -20},
                      GrowCase{"repeat_keeps_layer", MV_EDGE_REPEAT, 10, 1, 1, 100, {1, 1}, 0, 200, 0},
                      GrowCase{"full_res_bound", MV_EDGE_TRANSPARENT, 100, 10, 0, 10000, {1, 1}, -200, 200 + 8192, -200},
                      GrowCase{"half_res_bound", MV_EDGE_TRANSPARENT, 100, 10, 0, 10000, {1, 2}, -100, 100 + 4096, -100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(RenderTest, WideResultIsCappedAroundTheLayersCentre)
{
    // No field: the layer's own 30001 px become 29992 around 30001 / 2 = 15000.
    renderer_->SetLayerImage(SmoothLayer(30001, 2, mv::headless::Depth8));
    RenderOutcome out = renderer_->Render(RenderSpec());
    ASSERT_EQ(out.err(), PF_Err_NONE);
    EXPECT_EQ(out.pre_render.max_result_rect.left, 15000 - 14996);
    EXPECT_EQ(out.pre_render.max_result_rect.right, 15000 + 14996);
    EXPECT_EQ(out.output.width, 29992);
    // The cap takes 4 px off the left and 5 off the right, because the odd width leaves its centre
    // rounded down.
    EXPECT_EQ(out.output.origin_x, 4);

    // Upscaled 4x, the field grows the result to the right only, past 29992:
    // the cap centres on the layer (2000 px wide, centre 1000), not on the
    // grown rectangle, and so reaches left past it.
    renderer_->SetLayerImage(SmoothLayer(500, 1, mv::headless::Depth8));
    // The last node is 143, so the footprint ends at (143 + 2) * 64 = 9280 full-resolution px, or
    // 37120 at 4x, well past the cap.
    SetMesh(BlockMesh(64.0f, 0, 0, 9 * 16 - 1, 15, 6000.0f, 0.0f));
    RenderSpec spec;
    spec.downsample_x = spec.downsample_y = PF_RationalScale{4, 1};
    // A small request keeps the rendered buffer tiny, while max_result_rect still describes the
    // whole capped extent.
    spec.request = PF_LRect{0, 0, 8, 4};
    out = renderer_->Render(spec);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    EXPECT_EQ(out.input_checkout.max_result_rect.right, 2000);
    EXPECT_EQ(out.pre_render.max_result_rect.left, 1000 - 14996);
    EXPECT_EQ(out.pre_render.max_result_rect.right, 1000 + 14996);
    // Two nodes of 64 px at 4x: the height is far below the cap, so the top keeps its plain
    // footprint growth of 512 px.
    EXPECT_EQ(out.pre_render.max_result_rect.top, -2 * 64 * 4);
}

TEST_F(RenderTest, AbortedRenderReportsCancelAndChecksTheInputIn)
{
    renderer_->SetLayerImage(SmoothLayer(800, 600, mv::headless::Depth8));
    SetMesh(BumpMesh(8.0f, 10, 6, 5, 10.0f, -4.0f));
    // The renderer asks from the calling thread after each of its bands, and
    // once if its own threads took every band first; how many bands it gets
    // depends on the machine. An abort it was told of always cancels; one
    // asked for at the fourth check cancels only where a fourth check came.
    for (long polls : {0L, 3L}) {
        RenderSpec spec;
        spec.abort_after_polls = polls;
        RenderOutcome out = renderer_->Render(spec);
        // Tries again while the run saw too few checks to reach the abort, at most five times. The
        // expectations below then judge the last run by the checks it counted.
        for (int retry = 0; retry < 5 && out.abort_polls <= polls; ++retry)
            out = renderer_->Render(spec);
        EXPECT_EQ(out.pre_render_err, PF_Err_NONE);
        // Only the first check is certain to come, so only the case with 0 may insist that the
        // abort was reached.
        if (polls == 0) {
            EXPECT_GT(out.abort_polls, polls);
        }
        EXPECT_EQ(out.render_err, out.abort_polls > polls ? PF_Interrupt_CANCEL : PF_Err_NONE)
            << out.abort_polls << " checks, abort at check " << polls + 1;
        EXPECT_TRUE(out.input_checked_in);
    }
    // The threshold is set far beyond the checks a frame makes: being asked must not cancel a
    // render by itself.
    RenderSpec spec;
    spec.abort_after_polls = 1000000;
    EXPECT_EQ(renderer_->Render(spec).err(), PF_Err_NONE);
}

TEST_F(RenderTest, MissingInputRendersTransparentBlack)
{
    for (mv::headless::PixelDepth depth : {mv::headless::Depth8, mv::headless::Depth16, mv::headless::Depth32f}) {
        renderer_->SetLayerImage(SmoothLayer(64, 48, depth));
        SetMesh(BumpMesh(8.0f, 4, 3, 3, 6.0f, 2.0f));
        for (int edges : {MV_EDGE_TRANSPARENT, MV_EDGE_REPEAT}) {
            SetEdges(edges);
            RenderSpec spec;
            spec.input_missing = true;
            const RenderOutcome out = renderer_->Render(spec);
            ASSERT_EQ(out.err(), PF_Err_NONE);
            // An empty output would pass the byte loop without comparing anything.
            ASSERT_GT(out.output.width, 0);
            bool all_zero = true;
            for (A_long y = 0; y < out.output.height; ++y)
                for (A_long i = 0; i < out.output.width * out.output.PixelSize(); ++i)
                    all_zero = all_zero && out.output.Row(y)[i] == 0;
            EXPECT_TRUE(all_zero) << depth << " " << edges;
        }
    }
}

TEST_F(RenderTest, RefusedParametersFollowTheirRules)
{
    renderer_->SetLayerImage(SmoothLayer(32, 32, mv::headless::Depth8));
    SetMesh(BlockMesh(8.0f, 0, 0, 15, 15, 100.0f, 0.0f));
    // Without the Distortion Mesh the effect answers 516 and asks for nothing.
    RenderSpec spec;
    spec.refuse_param = mv::kParamDistortionMesh;
    RenderOutcome out = renderer_->Render(spec);
    EXPECT_EQ(out.pre_render_err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(out.layer_checkouts, 0);
    // Without the percentage it stays 100 %: the margin is still 197.
    spec.refuse_param = mv::kParamDistortionPercentage;
    // A stored 0 % would shrink the margin to 8 and the right edge to 16. Getting 8 + 197 = 205
    // shows that the refused parameter falls back to 100 % instead of reading as zero.
    SetPercentage(0);
    spec.request = PF_LRect{0, 0, 8, 8};
    out = renderer_->Render(spec);
    ASSERT_EQ(out.err(), PF_Err_NONE);
    EXPECT_EQ(out.input_request.rect.right, 8 + 197);
}

// The first three errors are injected by the host at successive steps, and pre_render and render
// say which command must report them. checked_in is false where the failure comes before the input
// pixels are obtained, since there is nothing to give back; a failure after that must still return
// them.
struct HostFailureCase {
    const char *name;
    PF_Err layer, pixels, output;
    bool out_of_memory;
    PF_Err pre_render, render;
    bool checked_in;
};

TEST_F(RenderTest, HostFailuresAreReturnedAndTheInputIsAlwaysCheckedIn)
{
    renderer_->SetLayerImage(SmoothLayer(40, 30, mv::headless::Depth8));
    SetMesh(BumpMesh(4.0f, 4, 4, 3, 5.0f, 1.0f));
    const HostFailureCase cases[] = {
        {"layer", PF_Err_INTERNAL_STRUCT_DAMAGED, 0, 0, false, PF_Err_INTERNAL_STRUCT_DAMAGED, 0, false},
        {"pixels", 0, PF_Err_OUT_OF_MEMORY, 0, false, 0, PF_Err_OUT_OF_MEMORY, false},
        {"output", 0, 0, PF_Err_INVALID_INDEX, false, 0, PF_Err_INVALID_INDEX, true},
        {"memory", 0, 0, 0, true, 0, PF_Err_OUT_OF_MEMORY, true},
    };
    for (const HostFailureCase &c : cases) {
        RenderSpec spec;
        spec.layer_checkout_err = c.layer;
        spec.pixels_checkout_err = c.pixels;
        spec.output_checkout_err = c.output;
        spec.output_out_of_memory = c.out_of_memory;
        const RenderOutcome out = renderer_->Render(spec);
        EXPECT_EQ(out.pre_render_err, c.pre_render) << c.name;
        EXPECT_EQ(out.render_err, c.render) << c.name;
        EXPECT_EQ(out.input_checked_in, c.checked_in) << c.name;
    }
}

TEST_F(RenderTest, GpuIsOfferedOnlyForOpenClAndCuda)
{
    renderer_->SetLayerImage(SmoothLayer(16, 16, mv::headless::Depth32f));
    for (PF_GPU_Framework gpu : {PF_GPU_Framework_NONE, PF_GPU_Framework_OPENCL, PF_GPU_Framework_METAL,
                                 PF_GPU_Framework_CUDA, PF_GPU_Framework_DIRECTX}) {
        RenderSpec spec;
        spec.what_gpu = gpu;
        const RenderOutcome out = renderer_->Render(spec);
        ASSERT_EQ(out.pre_render_err, PF_Err_NONE);
        const bool offered = gpu == PF_GPU_Framework_OPENCL || gpu == PF_GPU_Framework_CUDA;
        // Compares the whole flags word, so an extra flag fails as well as a missing one.
        EXPECT_EQ(out.pre_render.flags, offered ? PF_RenderOutputFlag_GPU_RENDER_POSSIBLE : 0) << gpu;
        EXPECT_EQ(out.sent_gpu, offered) << gpu;
        EXPECT_FALSE(out.pre_render.solid);
    }
}

}  // namespace
}  // namespace mvtest

// The host's view model: the four mapping callbacks a panel answers, checked
// against points computed by hand from zoom, scroll, the layer transform and
// the camera.
#include <cmath>

#include "host_fixture.h"

namespace mvtest {
namespace {

using mv::headless::Camera;
using mv::headless::DefaultCamera;
using mv::headless::LayerPlacement;
using mv::headless::Panel;
using mv::headless::Resolution;
using mv::headless::View;

PF_FixedPoint Fixed(double x, double y)
{
    return PF_FixedPoint{static_cast<PF_Fixed>(std::lround(x * 65536.0)), static_cast<PF_Fixed>(std::lround(y * 65536.0))};
}

constexpr double kFixedStep = 1.0 / 65536.0;

TEST(ViewModel, PanelAndImageFollowZoomAndScrollAtEveryResolution)
{
    const struct {
        double zoom, scroll_h, scroll_v, panel_h, panel_v, image_x, image_y;
    } kCases[] = {
        {1.0, 0.0, 0.0, 17.0, 33.0, 17.0, 33.0},
        {2.0, 10.0, 20.0, 110.0, 220.0, 50.0, 100.0},
        {0.5, -40.0, 8.0, 60.0, 58.0, 200.0, 100.0},
        {1.0 / 3.0, 0.0, 0.0, 1.0, 2.0, 3.0, 6.0},
        {1.5, 3.0, -3.0, 0.0, 0.0, -2.0, 2.0},
    };
    for (Resolution res : {Resolution::kFull, Resolution::kHalf, Resolution::kThird, Resolution::kQuarter})
        for (const auto &c : kCases) {
            View view;
            view.zoom = c.zoom;
            view.scroll_h = c.scroll_h;
            view.scroll_v = c.scroll_v;
            view.resolution = res;
            double x = c.panel_h, y = c.panel_v;
            ASSERT_TRUE(mv::headless::PanelToImage(view, x, y));
            EXPECT_NEAR(x, c.image_x, 1e-9);
            EXPECT_NEAR(y, c.image_y, 1e-9);
            ASSERT_TRUE(mv::headless::ImageToPanel(view, x, y));
            EXPECT_NEAR(x, c.panel_h, 1e-9);
            EXPECT_NEAR(y, c.panel_v, 1e-9);
        }
    View broken;
    broken.zoom = 0.0;
    double x = 1, y = 1;
    EXPECT_FALSE(mv::headless::PanelToImage(broken, x, y));
}

TEST(ViewModel, A2DLayerIsMovedScaledAndTurnedClockwiseAboutItsAnchor)
{
    LayerPlacement layer;
    layer.position = {960.0, 540.0, 0.0};
    layer.anchor = {100.0, 50.0, 0.0};
    layer.scale = {2.0, 0.5, 1.0};
    const Camera camera = DefaultCamera(1920, 1080);
    const struct {
        double rotation, lx, ly, cx, cy;
    } kCases[] = {
        // (10, 4) from the anchor, scaled to (20, 2).
        {0.0, 110.0, 54.0, 980.0, 542.0},
        // A quarter turn clockwise with y down: (20, 2) -> (-2, 20).
        {90.0, 110.0, 54.0, 958.0, 560.0},
        {180.0, 110.0, 54.0, 940.0, 538.0},
        {-90.0, 110.0, 54.0, 962.0, 520.0},
        // The anchor itself sits on the position whatever the turn.
        {37.0, 100.0, 50.0, 960.0, 540.0},
    };
    for (const auto &c : kCases) {
        layer.rotation = c.rotation;
        double x = c.lx, y = c.ly;
        ASSERT_TRUE(mv::headless::LayerToComp(layer, camera, 1920, 1080, x, y));
        EXPECT_NEAR(x, c.cx, 1e-9) << c.rotation;
        EXPECT_NEAR(y, c.cy, 1e-9) << c.rotation;
        ASSERT_TRUE(mv::headless::CompToLayer(layer, camera, 1920, 1080, x, y));
        EXPECT_NEAR(x, c.lx, 1e-9) << c.rotation;
        EXPECT_NEAR(y, c.ly, 1e-9) << c.rotation;
    }
    layer.scale = {0.0, 1.0, 1.0};
    double x = 960.0, y = 540.0;
    EXPECT_FALSE(mv::headless::CompToLayer(layer, camera, 1920, 1080, x, y)) << "a zero scale has no inverse";
}

// A 1920 x 1080 layer centred in its composition, turned 60 degrees about
// its vertical axis and seen through the default camera.
LayerPlacement TurnedLayer()
{
    LayerPlacement layer;
    layer.three_d = true;
    layer.position = {960.0, 540.0, 0.0};
    layer.anchor = {960.0, 540.0, 0.0};
    layer.y_rotation = 60.0;
    return layer;
}

TEST(ViewModel, A3DLayerIsSeenInPerspective)
{
    const Camera camera = DefaultCamera(1920, 1080);
    const double zoom = 1920.0 * 50.0 / 36.0;
    EXPECT_NEAR(camera.zoom, zoom, 1e-9);
    EXPECT_NEAR(camera.position.z, -zoom, 1e-9);

    // Facing the camera at z = 0 the layer shows at 100 %.
    LayerPlacement flat = TurnedLayer();
    flat.y_rotation = 0.0;
    double x = 123.0, y = 456.0;
    ASSERT_TRUE(mv::headless::LayerToComp(flat, camera, 1920, 1080, x, y));
    EXPECT_NEAR(x, 123.0, 1e-9);
    EXPECT_NEAR(y, 456.0, 1e-9);
    // Twice as far away it shows at 50 % about the centre.
    flat.position.z = zoom;
    x = 1160.0, y = 640.0;
    ASSERT_TRUE(mv::headless::LayerToComp(flat, camera, 1920, 1080, x, y));
    EXPECT_NEAR(x, 1060.0, 1e-9);
    EXPECT_NEAR(y, 590.0, 1e-9);

    // Turned: a layer point (dx, dy) from the anchor lies at
    // (cos 60 dx, dy, -sin 60 dx) from the centre, at depth zoom - sin 60 dx.
    const LayerPlacement turned = TurnedLayer();
    const double s = std::sqrt(3.0) / 2.0, c = 0.5;
    for (const auto &d : {std::pair<double, double>{500.0, 100.0}, {-700.0, -300.0}, {1500.0, 20.0}}) {
        const double depth = zoom - s * d.first;
        const double ex = 960.0 + zoom * c * d.first / depth;
        const double ey = 540.0 + zoom * d.second / depth;
        x = 960.0 + d.first;
        y = 540.0 + d.second;
        ASSERT_TRUE(mv::headless::LayerToComp(turned, camera, 1920, 1080, x, y));
        EXPECT_NEAR(x, ex, 1e-9);
        EXPECT_NEAR(y, ey, 1e-9);
        ASSERT_TRUE(mv::headless::CompToLayer(turned, camera, 1920, 1080, x, y));
        EXPECT_NEAR(x, 960.0 + d.first, 1e-6);
        EXPECT_NEAR(y, 540.0 + d.second, 1e-6);
    }
}

TEST(ViewModel, PointsBehindTheCameraHaveNoImage)
{
    const Camera camera = DefaultCamera(1920, 1080);
    const double zoom = camera.zoom;
    const LayerPlacement turned = TurnedLayer();
    // 4000 px right of the anchor the layer reaches 3464 px towards the
    // viewer, past the camera 2667 px in front of it.
    double x = 960.0 + 4000.0, y = 540.0;
    EXPECT_FALSE(mv::headless::LayerToComp(turned, camera, 1920, 1080, x, y));
    // Exactly in the camera's plane.
    x = 960.0 + zoom / (std::sqrt(3.0) / 2.0);
    y = 540.0;
    EXPECT_FALSE(mv::headless::LayerToComp(turned, camera, 1920, 1080, x, y));
    // A ray far to the left meets the turned layer's plane behind the camera.
    x = 960.0 - zoom;
    y = 540.0;
    EXPECT_FALSE(mv::headless::CompToLayer(turned, camera, 1920, 1080, x, y));
    // Seen edge-on, every ray runs along the layer.
    LayerPlacement edge = TurnedLayer();
    edge.y_rotation = 90.0;
    x = 960.0, y = 540.0;
    EXPECT_FALSE(mv::headless::CompToLayer(edge, camera, 1920, 1080, x, y));
}

TEST(ViewModel, FixedPointRoundsAndRefusesWhatDoesNotFit)
{
    PF_Fixed f = 0;
    ASSERT_TRUE(mv::headless::ToFixed(1.5, f));
    EXPECT_EQ(f, 98304);
    ASSERT_TRUE(mv::headless::ToFixed(-0.25, f));
    EXPECT_EQ(f, -16384);
    ASSERT_TRUE(mv::headless::ToFixed(1.0 / 3.0, f));
    EXPECT_EQ(f, 21845);
    ASSERT_TRUE(mv::headless::ToFixed(32767.0, f));
    EXPECT_EQ(f, 32767 * 65536);
    EXPECT_FALSE(mv::headless::ToFixed(32767.5, f));
    EXPECT_FALSE(mv::headless::ToFixed(-40000.0, f));
    EXPECT_FALSE(mv::headless::ToFixed(std::nan(""), f));
    EXPECT_DOUBLE_EQ(mv::headless::FromFixed(-98304), -1.5);
}

// The callbacks as the effect gets them, through a panel's context.
class PanelMappingTest : public HostTest {};

TEST_F(PanelMappingTest, TheCompositionPanelChainsTheViewAndTheLayerTransform)
{
    Apply();
    host_->scene().layer.placement.rotation = 90.0;
    host_->scene().layer.placement.scale = {2.0, 2.0, 1.0};
    View view;
    view.zoom = 0.5;
    view.scroll_h = 100.0;
    view.scroll_v = 50.0;
    view.resolution = Resolution::kHalf;
    Panel &comp = host_->OpenPanel(PF_Window_COMP, view);
    // Panel (600, 320) -> comp ((600 - 100) / 0.5, (320 - 50) / 0.5) = (1000, 540).
    PF_FixedPoint p = Fixed(600.0, 320.0);
    ASSERT_EQ(comp.FrameToSource(p), PF_Err_NONE);
    EXPECT_EQ(p.x, 1000 * 65536);
    EXPECT_EQ(p.y, 540 * 65536);
    // 40 px right of the centre: a quarter turn clockwise takes (0, -20)
    // there once doubled, so the layer point is 20 px above the anchor.
    ASSERT_EQ(comp.CompToLayer(p), PF_Err_NONE);
    EXPECT_NEAR(p.x / 65536.0, 960.0, kFixedStep);
    EXPECT_NEAR(p.y / 65536.0, 520.0, kFixedStep);
    ASSERT_EQ(comp.LayerToComp(p), PF_Err_NONE);
    EXPECT_NEAR(p.x / 65536.0, 1000.0, kFixedStep);
    EXPECT_NEAR(p.y / 65536.0, 540.0, kFixedStep);
    ASSERT_EQ(comp.SourceToFrame(p), PF_Err_NONE);
    EXPECT_NEAR(p.x / 65536.0, 600.0, kFixedStep);
    EXPECT_NEAR(p.y / 65536.0, 320.0, kFixedStep);
    const auto &n = comp.callback_counts();
    EXPECT_EQ(n.frame_to_source, 1);
    EXPECT_EQ(n.comp_to_layer, 1);
    EXPECT_EQ(n.layer_to_comp, 1);
    EXPECT_EQ(n.source_to_frame, 1);
}

TEST_F(PanelMappingTest, FailuresLeaveThePointAlone)
{
    Apply();
    View view;
    view.zoom = 100.0;
    Panel &layer = host_->OpenPanel(PF_Window_LAYER, view);
    // 400 layer px at 100x is 40000 panel px: beyond the fixed point's range.
    PF_FixedPoint p = Fixed(400.0, 1.0);
    EXPECT_NE(layer.SourceToFrame(p), PF_Err_NONE);
    EXPECT_EQ(p.x, 400 * 65536);
    // Behind the camera.
    host_->scene().layer.placement = TurnedLayer();
    p = Fixed(960.0 + 4000.0, 540.0);
    EXPECT_NE(layer.LayerToComp(p), PF_Err_NONE);
    EXPECT_EQ(p.x, (960 + 4000) * 65536);
}

TEST_F(PanelMappingTest, PanelsAreOpenedAndClosedAsContextsOfTheirOwn)
{
    Apply();
    Panel &comp = host_->OpenPanel(PF_Window_COMP);
    Panel &layer = host_->OpenPanel(PF_Window_LAYER);
    Panel &controls = host_->OpenPanel(PF_Window_EFFECT);
    EXPECT_TRUE(comp.is_open() && layer.is_open() && controls.is_open());
    EXPECT_NE(comp.context(), layer.context());
    EXPECT_EQ(comp.window(), PF_Window_COMP);
    EXPECT_EQ(layer.window(), PF_Window_LAYER);
    EXPECT_EQ(controls.window(), PF_Window_EFFECT);
    // The effect's slot is the pointer-sized field at byte 16 of the record.
    EXPECT_EQ(reinterpret_cast<const char *>(&comp.context()->reserved_paneP) -
                  reinterpret_cast<const char *>(comp.context()),
              16);
    // A panel shows its whole image at zoom 1.
    EXPECT_EQ(comp.view().width, 1920);
    EXPECT_EQ(comp.view().zoom, 1.0);
    EXPECT_TRUE(layer.Close().sent);
    EXPECT_FALSE(layer.is_open());
    EXPECT_FALSE(layer.Cursor(5, 5).sent) << "a closed panel gets no events";
    EXPECT_TRUE(comp.is_open());
}

}  // namespace
}  // namespace mvtest

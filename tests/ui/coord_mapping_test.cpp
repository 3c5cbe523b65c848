// The panel <-> layer conversions chained from the host's view callbacks,
// the host's fixed-point form, and the homography fitted to the view.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "coord_mapping.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The fixed form counts steps of 1/65536. The limits are a symmetric plus and minus 32767 whole
// units, not the full range of the integer, and NaN has a defined result too: the lower limit.
TEST(HostFixedPoint, ConvertsRoundsAndSaturates)
{
    // 1.5 * 65536 is 98304, and -32766.5 * 65536 is -2147385344, the last half unit before the
    // lower limit. 32767.4 would still fit in 32 bits (about 2147444326), yet it must come out as
    // 32767 * 65536, which pins the limit to the whole number.
    const struct {
        double value;
        std::int32_t fixed;
    } cases[] = {
        {0.0, 0},
        {1.5, 98304},
        {-1.5, -98304},
        {0.5 / 65536.0, 1},    // half a step rounds away from zero
        {-0.5 / 65536.0, -1},
        {0.49 / 65536.0, 0},
        {32767.0, 32767 * 65536},
        {32767.4, 32767 * 65536},
        {40000.0, 32767 * 65536},
        {kInf, 32767 * 65536},
        {-32766.5, -2147385344},
        {-32767.0, -32767 * 65536},
        {-40000.0, -32767 * 65536},
        {-kInf, -32767 * 65536},
        {kNaN, -32767 * 65536},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::ToHostFixed(c.value), c.fixed) << c.value;
    // Dividing by a power of two is exact in double precision, so the way back is compared without
    // a tolerance. The raw value -1 shows that the smallest negative step keeps its sign.
    EXPECT_EQ(mv::FromHostFixed(98304), 1.5);
    EXPECT_EQ(mv::FromHostFixed(-1), -1.0 / 65536.0);
    EXPECT_EQ(mv::FromHostFixed(mv::ToHostFixed(1234.25)), 1234.25);
}

// A view whose four callbacks are simple shifts in the host's fixed point,
// recording every call. frame_to_source: panel -> panel image (the
// composition or the layer); layer_to_comp: layer -> composition.
struct FakeView {
    // Each name is followed by a space, so the whole log compares as one string. A callback that
    // fails is logged too, because Shift appends the name before it looks at `failing`.
    std::string calls;
    // Holds the point as it arrived, before the shift, so a test can see what the conversion to
    // fixed point produced.
    PF_FixedPoint seen_by_frame_to_source{0, 0};
    // Only the two layer callbacks write the time and the scale, so -1 means that no layer step
    // has run.
    A_long seen_time = -1;
    A_long seen_scale = -1;
    std::string failing;  // the callback that answers an error

    // The host passes refcon back untyped. It must point to a FakeView, since the cast can't check
    // it.
    static FakeView &From(void *refcon) { return *static_cast<FakeView *>(refcon); }
    // Moves the point in place. On a failure it returns before touching the point, so the caller
    // gets the error with the coordinates it passed in. The shifts are whole units, so nothing is
    // rounded: -100 becomes -6553600 steps.
    static PF_Err Shift(FakeView &v, const char *name, PF_FixedPoint *pt, double dx, double dy)
    {
        v.calls += name;
        v.calls += ' ';
        if (v.failing == name)
            return PF_Err_INTERNAL_STRUCT_DAMAGED;
        pt->x += static_cast<PF_Fixed>(dx * 65536);
        pt->y += static_cast<PF_Fixed>(dy * 65536);
        return PF_Err_NONE;
    }
    // The exact opposite of CompToLayer, just as SourceToFrame is of FrameToSource. A trip to the
    // layer and back therefore ends on the starting point bit for bit.
    static PF_Err LayerToComp(void *r, PF_ContextH, A_long time, A_long scale, PF_FixedPoint *pt)
    {
        From(r).seen_time = time;
        From(r).seen_scale = scale;
        return Shift(From(r), "layer_to_comp", pt, 100, 200);
    }
    static PF_Err CompToLayer(void *r, PF_ContextH, A_long time, A_long scale, PF_FixedPoint *pt)
    {
        From(r).seen_time = time;
        From(r).seen_scale = scale;
        return Shift(From(r), "comp_to_layer", pt, -100, -200);
    }
    static PF_Err SourceToFrame(void *r, PF_ContextH, PF_FixedPoint *pt)
    {
        return Shift(From(r), "source_to_frame", pt, 10, 20);
    }
    static PF_Err FrameToSource(void *r, PF_ContextH, PF_FixedPoint *pt)
    {
        From(r).seen_by_frame_to_source = *pt;
        return Shift(From(r), "frame_to_source", pt, -10, -20);
    }
};

// Wires one event record to one FakeView. The event keeps raw pointers to the `context` and `view`
// members of this same object, so a copy would still refer to the original, and the setup has to
// outlive the use of its mapper.
struct EventSetup {
    PF_Context context{};
    PF_EventExtra event{};
    PF_InData in_data{};
    FakeView view;

    explicit EventSetup(PF_WindowType w_type)
    {
        context.w_type = w_type;
        event.contextH = &context;
        event.cbs.refcon = &view;
        event.cbs.layer_to_comp = FakeView::LayerToComp;
        event.cbs.comp_to_layer = FakeView::CompToLayer;
        event.cbs.source_to_frame = FakeView::SourceToFrame;
        event.cbs.frame_to_source = FakeView::FrameToSource;
        // 45 at 30 units per second is 1.5 seconds. The two numbers differ from each other and
        // from the -1 defaults, so swapped or unset arguments would show.
        in_data.current_time = 45;
        in_data.time_scale = 30;
    }
    // Call this after a test has changed the callbacks. The result then doesn't depend on whether
    // the mapper reads them when it is made or when it is used.
    mv::ViewMapper Mapper(bool comp_space)
    {
        mv::LayerSpace space;
        space.comp_space = comp_space;
        return mv::MakeViewMapper(&in_data, &event, space);
    }
};

// Runs each combination of panel and working space there and back, and checks both the result and
// the exact order of the callbacks. Going to the screen must undo the steps in reverse order.
TEST(ScreenToLayer, ChainsTheCallbacksThePanelAndSpaceNeed)
{
    // The first row shows how dx and dy add up: 300.5 - 10 - 100 is 190.5 and 400.25 - 20 - 200 is
    // 180.25, so the differences are -110 and -220. In the last row the layer step has the other
    // sign: -10 + 100 is 90.
    const struct {
        PF_WindowType window;
        bool comp_space;
        const char *to_layer;   // calls of ScreenToLayer
        const char *to_screen;  // calls of LayerToScreen
        double dx, dy;          // layer point minus panel point
    } cases[] = {
        // The Composition panel shows the composition: a layer-space effect
        // goes through the layer's transform, a composition-space one not.
        {PF_Window_COMP, false, "frame_to_source comp_to_layer ", "layer_to_comp source_to_frame ", -110, -220},
        {PF_Window_COMP, true, "frame_to_source ", "source_to_frame ", -10, -20},
        // The Layer panel shows the layer: the other way round.
        {PF_Window_LAYER, false, "frame_to_source ", "source_to_frame ", -10, -20},
        {PF_Window_LAYER, true, "frame_to_source layer_to_comp ", "comp_to_layer source_to_frame ", 90, 180},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.to_layer));
        EventSetup setup(c.window);
        const mv::ViewMapper mapper = setup.Mapper(c.comp_space);
        double x = 0, y = 0;
        // Both coordinates are whole multiples of 1/65536, so they survive the fixed-point
        // conversion unchanged and the checks below can ask for equality.
        ASSERT_TRUE(mv::ScreenToLayer(mapper, 300.5, 400.25, x, y));
        EXPECT_EQ(setup.view.calls, c.to_layer);
        EXPECT_EQ(x, 300.5 + c.dx);
        EXPECT_EQ(y, 400.25 + c.dy);

        // Without this the log would still hold the calls of the first leg, and the comparison for
        // the way back would fail.
        setup.view.calls.clear();
        double h = 0, v = 0;
        ASSERT_TRUE(mv::LayerToScreen(mapper, x, y, h, v));
        EXPECT_EQ(setup.view.calls, c.to_screen);
        EXPECT_EQ(h, 300.5);
        EXPECT_EQ(v, 400.25);
        // A dx of -10 marks the two rows without a layer step, where the time is still -1. In the
        // other rows both legs overwrite the same fields, so the values checked are those of the
        // last leg.
        if (c.dx != -10) {
            // The layer step runs at the event's time.
            EXPECT_EQ(setup.view.seen_time, 45);
            EXPECT_EQ(setup.view.seen_scale, 30);
        }
    }
}

// A layer-space effect in the Composition panel needs two callbacks for each direction, and the
// two sets don't overlap. Losing one callback must therefore break its own direction only, whether
// the pointer is null or the call returns an error.
TEST(ScreenToLayer, MissingOrFailingCallbackFails)
{
    const struct {
        const char *name;
        bool remove;  // else it fails
        bool to_layer_ok, to_screen_ok;
    } cases[] = {
        {"frame_to_source", true, false, true},
        {"frame_to_source", false, false, true},
        {"source_to_frame", true, true, false},
        {"source_to_frame", false, true, false},
        {"comp_to_layer", true, false, true},
        {"comp_to_layer", false, false, true},
        {"layer_to_comp", true, true, false},
        {"layer_to_comp", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.remove ? " missing" : " failing"));
        EventSetup setup(PF_Window_COMP);
        if (c.remove) {
            const std::string name = c.name;
            if (name == "frame_to_source")
                setup.event.cbs.frame_to_source = nullptr;
            else if (name == "source_to_frame")
                setup.event.cbs.source_to_frame = nullptr;
            else if (name == "comp_to_layer")
                setup.event.cbs.comp_to_layer = nullptr;
            else
                setup.event.cbs.layer_to_comp = nullptr;
        } else {
            setup.view.failing = c.name;
        }
        const mv::ViewMapper mapper = setup.Mapper(false);
        double a = 0, b = 0;
        // Both directions use the same mapper, so a failure in the first call must not spoil the
        // second.
        EXPECT_EQ(mv::ScreenToLayer(mapper, 5, 6, a, b), c.to_layer_ok);
        EXPECT_EQ(mv::LayerToScreen(mapper, 5, 6, a, b), c.to_screen_ok);
    }
}

// In this panel and space only frame_to_source runs. Both coordinates must be limited before the
// call, and the shift then applies to the limited point: 32767 - 10 is 32757 and 32767 - 20 is
// 32747.
TEST(ScreenToLayer, PanelPointsBeyondTheHostRangeSaturate)
{
    EventSetup setup(PF_Window_COMP);
    const mv::ViewMapper mapper = setup.Mapper(true);
    double x = 0, y = 0;
    ASSERT_TRUE(mv::ScreenToLayer(mapper, 40000.0, 1e9, x, y));
    EXPECT_EQ(setup.view.seen_by_frame_to_source.x, 32767 * 65536);
    EXPECT_EQ(setup.view.seen_by_frame_to_source.y, 32767 * 65536);
    EXPECT_EQ(x, 32757.0);
    EXPECT_EQ(y, 32747.0);
}

// A view given by a homography of its own (in double precision; the host
// hands back fixed point).
struct ProjectiveView {
    // Row by row: the first two rows give the numerators of the panel coordinates, the last row
    // gives the common divisor.
    double m[9];
    // Rounds its result to fixed point as the host does, so a fit through these points can match
    // the matrix only up to that rounding. The division is unchecked: a matrix used here must keep
    // d away from zero at every point that is mapped.
    static PF_Err ToPanel(void *r, PF_ContextH, PF_FixedPoint *pt)
    {
        const double *m = static_cast<ProjectiveView *>(r)->m;
        const double X = mv::FromHostFixed(pt->x), Y = mv::FromHostFixed(pt->y);
        const double d = m[6] * X + m[7] * Y + m[8];
        pt->x = mv::ToHostFixed((m[0] * X + m[1] * Y + m[2]) / d);
        pt->y = mv::ToHostFixed((m[3] * X + m[4] * Y + m[5]) / d);
        return PF_Err_NONE;
    }
};

struct HomographyCase {
    const char *name;
    double m[9];
};

TEST(FitHomography, ReproducesAffineAndProjectiveViews)
{
    // Every matrix ends in 1. The expected values below rely on that, and it lets the fitted
    // matrix be compared on the same scale.
    const HomographyCase cases[] = {
        {"zoom 0.37, rotated, scrolled", {0.37 * 0.8, -0.37 * 0.6, 120.5, 0.37 * 0.6, 0.37 * 0.8, -40.25, 0, 0, 1}},
        {"perspective", {0.9, 0.1, 50, -0.05, 0.7, 30, 0.0004, 0.0002, 1}},
        {"mirrored perspective", {-1.2, 0.0, 2000, 0.1, 0.8, 10, -0.0001, 0.0003, 1}},
    };
    // A composition-space effect in the Composition panel needs no layer step, which is why
    // source_to_frame is the only callback set below.
    const mv::LayerSpace space{true, 1920.0, 1080.0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectiveView view{};
        for (int k = 0; k < 9; ++k)
            view.m[k] = c.m[k];
        PF_Context context{};
        context.w_type = PF_Window_COMP;
        PF_EventExtra event{};
        event.contextH = &context;
        event.cbs.refcon = &view;
        event.cbs.source_to_frame = ProjectiveView::ToPanel;
        PF_InData in_data{};
        const mv::ViewMapper mapper = mv::MakeViewMapper(&in_data, &event, space);
        mv::Homography hom;
        ASSERT_TRUE(mv::FitHomography(mapper, space, hom));
        // A homography is defined only up to a common factor. The fit settles it by making the
        // last element exactly 1.
        EXPECT_EQ(hom.m[8], 1.0);
        // Corners exactly as the host mapped them, inside points as the view
        // maps them up to the host's fixed-point rounding.
        const double points[][2] = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}, {960, 540}, {17, 1000}, {1500, 3}};
        for (int k = 0; k < 7; ++k) {
            double fh = 0, fv = 0, hh = 0, hv = 0;
            ASSERT_TRUE(mv::ApplyHomography(hom, points[k][0], points[k][1], fh, fv));
            ASSERT_TRUE(mv::LayerToScreen(mapper, points[k][0], points[k][1], hh, hv));
            // The first four points are the corners the fit is built from, so it must reproduce
            // the host's rounded answers almost exactly. The other three also carry the corners'
            // rounding, up to half a step (about 0.0000076) each, spread through the fit, plus
            // their own.
            const double tolerance = k < 4 ? 1e-7 : 1e-3;
            EXPECT_NEAR(fh, hh, tolerance) << k;
            EXPECT_NEAR(fv, hv, tolerance) << k;
            const double X = points[k][0], Y = points[k][1];
            // The literal 1 stands in for the ninth element of the case's matrix.
            const double d = c.m[6] * X + c.m[7] * Y + 1;
            EXPECT_NEAR(fh, (c.m[0] * X + c.m[1] * Y + c.m[2]) / d, 1e-3) << k;
            EXPECT_NEAR(fv, (c.m[3] * X + c.m[4] * Y + c.m[5]) / d, 1e-3) << k;
        }
    }
}

// One event record serves all the steps, with its refcon switched between views. A new mapper is
// made for each step, after the change.
TEST(FitHomography, FailsOnDegenerateViewsAndFailedCorners)
{
    PF_Context context{};
    context.w_type = PF_Window_COMP;
    PF_EventExtra event{};
    event.contextH = &context;
    PF_InData in_data{};
    const mv::LayerSpace space{true, 640.0, 480.0};
    mv::Homography hom;

    // Every corner on one panel point.
    ProjectiveView collapsed{{0, 0, 33, 0, 0, 44, 0, 0, 1}};
    // The numerators are the constants 33 and 44 and the divisor is 1, so all corners land on (33,
    // 44) and nothing can be solved from them.
    event.cbs.refcon = &collapsed;
    event.cbs.source_to_frame = ProjectiveView::ToPanel;
    EXPECT_FALSE(mv::FitHomography(mv::MakeViewMapper(&in_data, &event, space), space, hom));
    // The layer seen edge-on: all corners on one line.
    ProjectiveView edge_on{{1, 0, 0, 0.5, 0, 7, 0, 0, 1}};
    // Here h = x and v = 0.5x + 7, with y dropped. The corners fall in pairs on (0, 7) and (640,
    // 327), which leaves two distinct points where the fit needs four.
    event.cbs.refcon = &edge_on;
    EXPECT_FALSE(mv::FitHomography(mv::MakeViewMapper(&in_data, &event, space), space, hom));
    // An empty working space.
    ProjectiveView identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // This view is invertible, so the failure that follows comes from the zero width alone: the
    // left and right corners coincide.
    event.cbs.refcon = &identity;
    const mv::LayerSpace empty{true, 0.0, 480.0};
    EXPECT_FALSE(mv::FitHomography(mv::MakeViewMapper(&in_data, &event, empty), empty, hom));
    // The same view with a real size must fit. This shows that the failure before it wasn't caused
    // by the setup.
    EXPECT_TRUE(mv::FitHomography(mv::MakeViewMapper(&in_data, &event, space), space, hom));
    // A corner the host cannot map.
    event.cbs.source_to_frame = nullptr;
    EXPECT_FALSE(mv::FitHomography(mv::MakeViewMapper(&in_data, &event, space), space, hom));
}

// The divisor is d = 0.01x + 1, which is zero at x = -100 whatever y is.
TEST(ApplyHomography, PointsOnOrBeyondTheHorizonAreNotMapped)
{
    mv::Homography hom;
    const double m[9] = {2, 0, 5, 0, 3, 7, 0.01, 0, 1};  // horizon at x = -100
    for (int k = 0; k < 9; ++k)
        hom.m[k] = m[k];
    // The two rows next to the horizon enclose the limit: 1e-8 away gives d = 1e-10, which is
    // refused, while 1e-5 away gives d = 1e-7, which is still mapped. NaN and infinite input must
    // be refused as well.
    const struct {
        double x, y;
        bool ok;
    } cases[] = {
        {0, 0, true},
        {-100, 50, false},
        {-100 + 1e-8, 50, false},  // |d| = 1e-10
        {-100 + 1e-5, 50, true},
        {kNaN, 0, false},
        {kInf, 0, false},
    };
    for (const auto &c : cases) {
        double h = -1, v = -1;
        EXPECT_EQ(mv::ApplyHomography(hom, c.x, c.y, h, v), c.ok) << c.x;
        // The outputs of a refused point aren't checked, so callers can rely on them only when the
        // result is true.
        if (c.ok) {
            const double d = 0.01 * c.x + 1;
            EXPECT_DOUBLE_EQ(h, (2 * c.x + 5) / d);
            EXPECT_DOUBLE_EQ(v, (3 * c.y + 7) / d);
        }
    }
}

}  // namespace

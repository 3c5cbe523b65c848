// The overlays of the Composition and Layer panels, read back structurally
// from the recording DRAWBOT host.
#include <functional>

#include "coord_mapping.h"
#include "draw_fixture.h"
#include "mesh_view.h"

namespace mv {
namespace testing {
namespace {

using Subpath = std::vector<PathCommand>;

// Cuts a recorded path before each move and keeps the move as the first command, so front() is the
// start of a line. Move, line, line, move, line gives two subpaths, of three commands and two.
std::vector<Subpath> Subpaths(const std::vector<PathCommand> &path)
{
    std::vector<Subpath> out;
    for (const PathCommand &c : path) {
        // The empty test covers a path that does not begin with a move; without it back() would be
        // called on an empty vector.
        if (c.kind == PathCommand::kMove || out.empty())
            out.emplace_back();
        out.back().push_back(c);
    }
    return out;
}

bool IsMeshStroke(const Stroke &s) { return !s.theme && s.width == 1.0f && s.colour.alpha == 0.85f; }

// The recording does not say which overlay a stroke belongs to, so the helpers sort strokes by pen
// and path length. A test sets parameters, view and pointer, calls Draw and then reads
// drawbot.strokes, which the next Draw clears.
class OverlayTest : public DrawFixture {
public:
    std::vector<Stroke> MeshStrokes() const
    {
        std::vector<Stroke> out;
        for (const Stroke &s : drawbot.strokes)
            if (IsMeshStroke(s))
                out.push_back(s);
        return out;
    }

    // Outline circles of the two-pen fallback: the 1-pixel foreground strokes.
    std::vector<Stroke> CircleStrokes() const
    {
        // A circle has 49 commands: 48 steps and a last point on top of the first. The length
        // keeps out the clone marker with its five commands, and the width keeps out the 3-pixel
        // shadow.
        std::vector<Stroke> out;
        for (const Stroke &s : drawbot.strokes)
            if (!IsMeshStroke(s) && (s.theme || s.width == 1.0f) && s.path.size() == 49)
                out.push_back(s);
        return out;
    }

    void Draw()
    {
        // Cleared first, so that stroke counts belong to a single draw event.
        drawbot.ClearDrawing();
        Send(PF_Event_DRAW);
    }

    void PointerAt(int h, int v)
    {
        // Writes the panel's state directly instead of sending a cursor event. Tests that do not
        // call it expect no brush outline, as the clone marker test does when it counts one
        // stroke.
        State().over_view = 1;
        State().last_screen[0] = h;
        State().last_screen[1] = v;
    }
};

TEST_F(OverlayTest, SmallMeshOnHundredPixelLayerHasSixAndSixLinesAtTheView)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    Popup(kParamMeshSize) = 1;
    Popup(kParamMeshColor) = 3;
    SetZoom(2.0, 10.0, 5.0);
    Draw();
    EXPECT_TRUE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
    const std::vector<Stroke> mesh = MeshStrokes();
    // The twelve lines share one stroke, the verticals first and then the horizontals; the loop
    // below depends on that order.
    ASSERT_EQ(mesh.size(), 1u);
    EXPECT_FLOAT_EQ(mesh[0].colour.red, 1.0f);
    EXPECT_FLOAT_EQ(mesh[0].colour.green, 0.25f);
    const std::vector<Subpath> lines = Subpaths(mesh[0].path);
    ASSERT_EQ(lines.size(), 12u);
    for (int k = 0; k < 6; ++k) {
        const Subpath &vertical = lines[k], &horizontal = lines[6 + k];
        EXPECT_NEAR(vertical.front().x, 10 + 2 * 20 * k, 1e-3);
        EXPECT_NEAR(vertical.front().y, 5, 1e-3);
        EXPECT_NEAR(vertical.back().y, 5 + 200, 1e-3);
        EXPECT_NEAR(horizontal.front().y, 5 + 2 * 20 * k, 1e-3);
        EXPECT_NEAR(horizontal.back().x, 10 + 200, 1e-3);
        EXPECT_EQ(vertical.size(), 21u);  // 100 px at a sample of 20 / 4
    }
}

TEST_F(OverlayTest, MeshColourTable)
{
    // Values 0 and 10 lie just outside the table and fall back to the grey of value 1, while 9
    // still has its own colour, black.
    const struct {
        A_long value;
        float r, g, b;
    } cases[] = {{1, 0.62f, 0.62f, 0.62f}, {2, 1.0f, 0.85f, 0.1f}, {9, 0, 0, 0}, {0, 0.62f, 0.62f, 0.62f},
                 {10, 0.62f, 0.62f, 0.62f}};
    for (const auto &c : cases) {
        const DRAWBOT_ColorRGBA colour = MeshColor(c.value);
        EXPECT_EQ(colour.red, c.r) << c.value;
        EXPECT_EQ(colour.green, c.g) << c.value;
        EXPECT_EQ(colour.blue, c.b) << c.value;
        EXPECT_EQ(colour.alpha, 0.85f);
    }
}

TEST_F(OverlayTest, LinesAreStraightAtZeroPercentAndBentAtFull)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    Popup(kParamMeshSize) = 1;
    SetMesh(PaintedMesh(6.0f));
    for (double percentage : {0.0, 100.0}) {
        Slider(kParamDistortionPercentage) = percentage;
        Draw();
        const std::vector<Stroke> mesh = MeshStrokes();
        ASSERT_EQ(mesh.size(), 1u);
        int bent = 0;
        for (const Subpath &line : Subpaths(mesh[0].path)) {
            // A line counts as vertical when its ends share x but not y. If the mesh moves an end
            // of a vertical line sideways, it is taken for a horizontal one and its y range makes
            // it count as bent, so the mix-up cannot hide a bend.
            const bool vertical = line.front().x == line.back().x && line.front().y != line.back().y;
            for (const PathCommand &c : line)
                if (vertical ? std::fabs(c.x - line.front().x) > 1e-3 : std::fabs(c.y - line.front().y) > 1e-3) {
                    ++bent;
                    break;
                }
        }
        if (percentage == 0.0)
            EXPECT_EQ(bent, 0);
        else
            EXPECT_GT(bent, 0);
    }
}

// The changes add up from row to row: the zoom of 3 stays for the later ones. The cached lines are
// in layer points, so a new zoom maps them differently without rebuilding them.
TEST_F(OverlayTest, PointerMotionReusesTheMeshLinesAndEveryInputRebuildsThem)
{
    const struct {
        const char *what;
        std::function<void(OverlayTest &)> change;
        bool rebuilds;
    } cases[] = {
        {"pointer", [](OverlayTest &t) { t.PointerAt(70, 30); }, false},
        {"zoom", [](OverlayTest &t) { t.SetZoom(3.0, 0.0, 0.0); }, false},
        {"mesh size", [](OverlayTest &t) { t.Popup(kParamMeshSize) = 3; }, true},
        {"offset", [](OverlayTest &t) { t.param_defs[kParamMeshOffset].u.td.x_value = 5 << 16; }, true},
        {"percentage", [](OverlayTest &t) { t.Slider(kParamDistortionPercentage) = 50.0; }, true},
        {"mesh", [](OverlayTest &t) { t.SetMesh(t.PaintedMesh(4.0f)); }, true},
    };
    param_defs[kParamViewMesh].u.bd.value = 1;
    for (const auto &c : cases) {
        Draw();
        // Mark the cached lines: a redraw that reuses them draws the mark.
        ASSERT_FALSE(State().mesh_lines.polylines.empty());
        State().mesh_lines.polylines[0][0] = PointF{-7.0f, -7.0f};
        c.change(*this);
        Draw();
        const std::vector<Stroke> mesh = MeshStrokes();
        ASSERT_EQ(mesh.size(), 1u) << c.what;
        double h, v;
        // The mark is mapped with the view now in force. After the zoom row it is expected at
        // (-21, -21), since 3 * -7 + 0 = -21.
        ASSERT_TRUE(LayerToPanel(-7.0, -7.0, h, v));
        const bool marked = std::fabs(mesh[0].path[0].x - h) < 1e-3 && std::fabs(mesh[0].path[0].y - v) < 1e-3;
        EXPECT_EQ(marked, !c.rebuilds) << c.what;
    }
}

TEST_F(OverlayTest, MirrorCopiesAreFainterCirclesAboutTheCentreLines)
{
    // Without the theme suite the full-strength outline also goes to two pens, whose widths and
    // alphas can then be read.
    broker.SetEnabled(kPFEffectCustomUIOverlayThemeSuite, false);
    // The centre lines of the 100 px layer are at 50, so x = 30 is mirrored to 70 and y = 20 to
    // 80. Value 2 mirrors x, 3 mirrors y and 4 does both.
    const struct {
        A_long mirror;
        std::vector<std::array<double, 2>> centres;
    } cases[] = {
        {1, {{30, 20}}},
        {2, {{30, 20}, {70, 20}}},
        {3, {{30, 20}, {30, 80}}},
        {4, {{30, 20}, {70, 20}, {30, 80}, {70, 80}}},
    };
    Slider(kParamBrushSize) = 16.0;
    for (const auto &c : cases) {
        Popup(kParamMirrorPainting) = c.mirror;
        PointerAt(30, 20);
        Draw();
        // Two pens per circle: the shadow (3 px) under the foreground (1 px).
        ASSERT_EQ(drawbot.strokes.size(), 2 * c.centres.size()) << c.mirror;
        for (std::size_t i = 0; i < c.centres.size(); ++i) {
            const Stroke &shadow = drawbot.strokes[2 * i], &fore = drawbot.strokes[2 * i + 1];
            // The pointer's own circle comes first at full strength. For a copy the shadow's alpha
            // becomes 0.6 * 0.55 = 0.33.
            const float alpha = i == 0 ? 1.0f : 0.55f;
            EXPECT_EQ(shadow.width, 3.0f);
            EXPECT_FLOAT_EQ(shadow.colour.alpha, 0.6f * alpha);
            EXPECT_EQ(fore.width, 1.0f);
            EXPECT_FLOAT_EQ(fore.colour.alpha, alpha);
            EXPECT_EQ(fore.colour.red, 1.0f);
            ASSERT_EQ(fore.path.size(), 49u);
            double sx = 0, sy = 0;
            // The 49th point is left out of the mean: it repeats the first and would pull the
            // centre about 8 / 49 = 0.16 px to the right, far beyond the tolerance.
            for (int k = 0; k < 48; ++k)
                sx += fore.path[k].x, sy += fore.path[k].y;
            EXPECT_NEAR(sx / 48, c.centres[i][0], 1e-3) << c.mirror << " circle " << i;
            EXPECT_NEAR(sy / 48, c.centres[i][1], 1e-3) << c.mirror << " circle " << i;
            EXPECT_NEAR(fore.path[0].x - sx / 48, 8.0, 1e-3);  // radius: half the brush size
        }
    }
}

TEST_F(OverlayTest, ThemeStrokesOpaqueOutlinesAndColoursTheFaintOnes)
{
    Popup(kParamMirrorPainting) = 4;
    PointerAt(30, 20);
    Draw();
    // The full-strength circle goes to the theme, each copy to two pens.
    ASSERT_EQ(drawbot.strokes.size(), 1u + 3u * 2u);
    EXPECT_TRUE(drawbot.strokes[0].theme);
    EXPECT_EQ(drawbot.strokes[0].width, 1.0f);  // drawn with its shadow
    // Pairs start at index 1, the shadow at the odd index and its foreground right after it, hence
    // the step of two.
    for (std::size_t i = 1; i < drawbot.strokes.size(); i += 2) {
        EXPECT_FLOAT_EQ(drawbot.strokes[i].colour.blue, drawbot.theme_shadow.blue);
        EXPECT_FLOAT_EQ(drawbot.strokes[i].colour.alpha, drawbot.theme_shadow.alpha * 0.55f);
        EXPECT_FLOAT_EQ(drawbot.strokes[i + 1].colour.red, drawbot.theme_foreground.red);
        EXPECT_FLOAT_EQ(drawbot.strokes[i + 1].colour.alpha, 0.55f);
    }
}

TEST_F(OverlayTest, SelectionToolDrawsTheMeshButNoOutlineOrCloneMarker)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    // A clone source is set and the pointer is over the view for both tools, so the tool alone
    // decides whether marker and outline appear.
    State().clone.set = 1;
    PointerAt(50, 50);
    for (A_long tool : {9, 11}) {
        Popup(kParamTool) = tool;
        Draw();
        EXPECT_EQ(MeshStrokes().size(), 1u);
        const std::size_t others = drawbot.strokes.size() - 1;
        EXPECT_EQ(others, tool == 11 ? 0u : 2u) << tool;  // Clone: the marker and the outline, both via the theme
    }
}

// The marker's centre follows the view, but its arms and circle keep their size in panel pixels.
// At zoom 4 the centre is (63, 84) and the horizontal arm runs from 54 to 72.
TEST_F(OverlayTest, CloneMarkerIsEighteenPanelPixelsWideAtEveryZoom)
{
    Popup(kParamTool) = 9;
    State().clone.set = 1;
    State().clone.x = 10.0f;
    State().clone.y = 20.0f;
    param_defs[kParamMeshOffset].u.td.x_value = 5 << 16;
    for (double zoom : {0.25, 1.0, 4.0}) {
        SetZoom(zoom, 3.0, 4.0);
        Draw();
        ASSERT_EQ(drawbot.strokes.size(), 1u) << zoom;
        const std::vector<PathCommand> &p = drawbot.strokes[0].path;
        ASSERT_EQ(p.size(), 5u);
        const double h = 15 * zoom + 3, v = 20 * zoom + 4;  // clone source plus the mesh offset
        EXPECT_NEAR(p[0].x, h - 9, 1e-3);
        EXPECT_NEAR(p[1].x, h + 9, 1e-3);
        EXPECT_NEAR(p[1].y, v, 1e-3);
        EXPECT_NEAR(p[3].y - p[2].y, 18, 1e-3);
        EXPECT_EQ(p[4].kind, PathCommand::kArc);
        EXPECT_EQ(p[4].radius, 5.0f);
        EXPECT_EQ(p[4].sweep, 360.0f);
    }
}

// The expected outline is a circle of radius 20, half the brush size, in layer points, with each
// point sent through the view. Scaling a panel circle would not give this shape, as the
// perspective divide changes across it.
TEST_F(OverlayTest, PerspectiveViewDrawsTheBrushCircleAsTheMatchingEllipse)
{
    SetView({1.2, 0.1, 20, 0.05, 0.9, 10, 0.002, 0.001, 1});
    Popup(kParamTool) = 1;
    Slider(kParamBrushSize) = 40.0;
    double h, v;
    ASSERT_TRUE(LayerToPanel(50, 40, h, v));
    PointerAt(static_cast<int>(std::lround(h)), static_cast<int>(std::lround(v)));
    Draw();
    const std::vector<Stroke> circles = CircleStrokes();
    ASSERT_EQ(circles.size(), 1u);
    // The centre comes back from the rounded panel point; compare with it.
    double cx, cy;
    ASSERT_TRUE(ScreenToLayer(MakeViewMapper(&in_data, &event, LayerSpace{false, 100, 100}), State().last_screen[0],
                              State().last_screen[1], cx, cy));
    for (int i = 0; i <= 48; ++i) {
        const double a = i * 6.28318530717958 / 48;
        double eh, ev;
        ASSERT_TRUE(LayerToPanel(cx + 20 * std::cos(a), cy + 20 * std::sin(a), eh, ev));
        EXPECT_NEAR(circles[0].path[i].x, eh, 2e-3) << i;
        EXPECT_NEAR(circles[0].path[i].y, ev, 2e-3) << i;
    }
}

// Every layer point lands on (50, 50), so no homography can be fitted and the points are mapped
// one by one: 4 + 12 * 21 = 256 calls.
TEST_F(OverlayTest, DegenerateViewMapsEachPointThroughTheHost)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    Popup(kParamMeshSize) = 1;
    SetView({0, 0, 50, 0, 0, 50, 0, 0, 1});  // the whole layer on one panel point
    Draw();
    ASSERT_EQ(MeshStrokes().size(), 1u);
    // Four corners for the failed fit, then one host call per mesh point.
    EXPECT_EQ(source_to_frame_calls, 4 + 12 * 21);
}

// The divisor 0.02 x - 1 is zero at x = 50. Samples 5 px apart hit 50 exactly on each horizontal
// line, while the vertical lines at 40 and 60 miss it. Each horizontal line loses that point and
// starts a new subpath after it, which leaves 252 - 6 = 246 commands.
TEST_F(OverlayTest, PointOnTheHorizonLiftsThePen)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    Popup(kParamMeshSize) = 1;
    SetView({1, 0, 0, 0, 1, 0, 0.02, 0, -1});  // x = 50 maps to infinity
    Draw();
    const std::vector<Stroke> mesh = MeshStrokes();
    ASSERT_EQ(mesh.size(), 1u);
    // Six vertical lines whole, six horizontal lines broken at x = 50.
    EXPECT_EQ(Subpaths(mesh[0].path).size(), 6u + 12u);
    EXPECT_EQ(mesh[0].path.size(), 12u * 21u - 6u);
}

// Both refusals must also leave the event unhandled. The flag is cleared before the second half,
// so that the absent path suite is the one reason left for drawing nothing.
TEST_F(OverlayTest, NothingDrawnWithoutDrawbotOrWhenTheHostSaysDontDraw)
{
    param_defs[kParamViewMesh].u.bd.value = 1;
    event.evt_in_flags = PF_EI_DONT_DRAW;
    Draw();
    EXPECT_TRUE(drawbot.strokes.empty());
    EXPECT_FALSE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
    event.evt_in_flags = 0;
    broker.SetEnabled(kDRAWBOT_PathSuite, false);
    Draw();
    EXPECT_TRUE(drawbot.strokes.empty());
    EXPECT_FALSE(event.evt_out_flags & PF_EO_HANDLED_EVENT);
}

}  // namespace
}  // namespace testing
}  // namespace mv

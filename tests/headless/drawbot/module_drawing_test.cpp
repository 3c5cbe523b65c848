// The effect module drawing through the DRAWBOT host: the Effect Controls
// rows and the overlays of the Layer and Composition panels, read back from
// the recorded operations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "drawbot_fixture.h"
#include "effect_controls_panel.h"
#include "layer_panel_drawing.h"
#include "params.h"

namespace mvtest {
namespace {

using mv::headless::PathElement;
using mv::headless::Panel;

// Fixture whose tests start with the effect applied and at its default parameters. A test sets
// parameters, opens a panel and sends any click or cursor event, then draws once and checks the
// operations the drawing recorded.
class ModuleDrawingTest : public DrawbotTest {
protected:
    void SetUp() override
    {
        DrawbotTest::SetUp();
        Apply();
    }

    // Copies the parameter's whole definition, changes the value and hands it back, so the other
    // fields stay as they were. Popup values count from 1. The three setters write different
    // members of the union u, so the caller must pick the one that matches the parameter's type.
    void SetPopup(A_long index, A_long value)
    {
        PF_ParamDef v = host_->params().at(index).def;
        v.u.pd.value = value;
        host_->SetValue(index, v);
    }
    void SetCheckbox(A_long index, bool on)
    {
        PF_ParamDef v = host_->params().at(index).def;
        v.u.bd.value = on ? 1 : 0;
        host_->SetValue(index, v);
    }
    void SetSlider(A_long index, double value)
    {
        PF_ParamDef v = host_->params().at(index).def;
        v.u.fs_d.value = value;
        host_->SetValue(index, v);
    }

    // The Effect Controls rows drawn at a screen scale.
    std::unique_ptr<Drawing> DrawControls(int scale)
    {
        const auto layout = mv::headless::LayoutEffectControls(*host_, true);
        // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in
        // a helper that returns a value.
        EXPECT_EQ(layout.rows.size(), 3u);
        auto drawing = std::make_unique<Drawing>(layout.width, layout.height, scale);
        Panel &panel = host_->OpenPanel(PF_Window_EFFECT);
        // Each row reports its own result, and the row index in the message tells which control
        // failed.
        for (const auto &row : mv::headless::DrawEffectControls(panel, *drawbot_, *drawing, layout)) {
            EXPECT_EQ(row.err, PF_Err_NONE) << row.index;
            EXPECT_TRUE(row.handled) << row.index;
        }
        return drawing;
    }

    // A square layer shown 1:1 in the Layer panel, drawn once.
    std::unique_ptr<Drawing> DrawLayerPanel(Panel &panel)
    {
        // The canvas takes the size of the panel's view at scale 1, so recorded coordinates can be
        // compared directly with panel pixels.
        auto drawing = std::make_unique<Drawing>(panel.view().width, panel.view().height, 1);
        const auto r = mv::headless::DrawPanel(*host_, panel, *drawbot_, *drawing, mv::headless::PanelFrame());
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_TRUE(r.handled());
        return drawing;
    }

    // Reopens the host with a square layer and applies the effect again. Call it before setting
    // parameters or opening panels, since both belong to the host as it stands after the
    // reopening.
    void SquareLayer(A_long side)
    {
        HostOptions o = options_;
        o.width = o.height = side;
        // The DRAWBOT host is built on *host_, so it goes before the host is reopened and is made
        // anew afterwards.
        drawbot_.reset();
        Reopen(o);
        drawbot_ = std::make_unique<DrawbotHost>(*host_);
        Apply();
    }
};

// Finds a shape by the number of elements in its path: 5 for the clone marker, 49 for a brush
// circle. Drawing order is kept, so a shadow comes before its foreground. The result points at
// operations of the drawing, which must outlive it.
std::vector<const DrawOp *> StrokesOfLength(const Drawing &d, std::size_t elements)
{
    std::vector<const DrawOp *> out;
    for (const DrawOp *op : d.OpsOf(DrawOp::kStrokePath))
        if (op->path.size() == elements)
            out.push_back(op);
    return out;
}

TEST_F(ModuleDrawingTest, ControlsDrawTheirRowsAsTheTablesSay)
{
    // Popup value 3 is the icon at index 2, which is why the highlight below is expected two steps
    // from the first icon.
    SetPopup(mv::kParamTool, 3);
    const auto drawing = DrawControls(1);
    const auto images = drawing->OpsOf(DrawOp::kDrawImage);
    // Header: name, dim line, link line and logo; picker: eleven icons.
    ASSERT_EQ(images.size(), 4u + 11u);
    for (const DrawOp *op : images) {
        EXPECT_EQ(op->layout, kDRAWBOT_PixelLayout_32BGRA_Premul);
        EXPECT_EQ(op->alpha, 1.0f);
    }
    const auto layout = mv::headless::LayoutEffectControls(*host_, true);
    const PF_Rect header = layout.rows[0].control, picker = layout.rows[1].control, info = layout.rows[2].control;
    // The logo is the last of the four header images, so it has index 3 and the picker icons start
    // at index 4.
    EXPECT_EQ(images[3]->image->width, 49);
    EXPECT_EQ(images[3]->image->height, 28);
    EXPECT_EQ(images[3]->x, header.left + 6);
    EXPECT_EQ(images[3]->y, header.top + 9);
    for (std::size_t i = 4; i < images.size(); ++i)
        EXPECT_EQ(images[i]->image->width, 24);
    // The current tool (Twirl Clockwise, the third) sits on a square of the link colour.
    const auto rects = drawing->OpsOf(DrawOp::kPaintRect);
    // Fatal, so that rects[0] is not read when nothing was painted. A count of one also shows that
    // no other tool is highlighted.
    ASSERT_EQ(rects.size(), 1u);
    // The icons start 36 from the picker's left edge and step by 27, so index 2 gives 36 + 54 =
    // 90. With a width of 24, that leaves 3 between neighbours.
    EXPECT_EQ(rects[0]->rect.left, picker.left + 36 + 2 * 27);
    EXPECT_EQ(rects[0]->rect.top, picker.top + 3);
    EXPECT_EQ(rects[0]->rect.width, 24.0f);
    // Both drawn controls clip to their frame inside a pushed state.
    EXPECT_EQ(drawing->OpsOf(DrawOp::kClip).size(), 2u);
    EXPECT_EQ(drawing->OpsOf(DrawOp::kPushState).size(), 2u);
    // Pushes and pops must match, or the clip of one control would still be in force for whatever
    // is drawn next.
    EXPECT_EQ(drawing->OpsOf(DrawOp::kPopState).size(), 2u);

    const auto strings = drawing->OpsOf(DrawOp::kDrawString);
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0]->truncation, kDRAWBOT_TextTruncation_EndEllipsis);
    EXPECT_EQ(strings[0]->alignment, kDRAWBOT_TextAlignment_Left);
    // The text keeps a margin of 4 on both sides: it starts at left + 4 and is cut at the row's
    // width less 8, so a row 200 wide leaves 192 for text.
    EXPECT_EQ(strings[0]->truncation_width, static_cast<float>(info.right - info.left - 8));
    EXPECT_EQ(strings[0]->x, static_cast<float>(info.left + 4));
    EXPECT_FALSE(strings[0]->text.empty());
}

// Draws the same controls once for each pixel layout and compares the final pictures. A layout
// label that did not match the byte order of the image would swap channels and make the two
// differ.
TEST_F(ModuleDrawingTest, ArgbAndBgraHostsShowTheSameControls)
{
    std::vector<std::vector<std::uint8_t>> pictures;
    for (bool bgra : {true, false}) {
        drawbot_->SetSupportsBgra(bgra);
        const auto drawing = DrawControls(1);
        for (const DrawOp *op : drawing->OpsOf(DrawOp::kDrawImage))
            EXPECT_EQ(op->layout, bgra ? kDRAWBOT_PixelLayout_32BGRA_Premul : kDRAWBOT_PixelLayout_32ARGB_Premul);
        pictures.push_back(drawing->Rgba());
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(ModuleDrawingTest, DoubleScaleScreensGetTheDoubleSizePictures)
{
    const auto drawing = DrawControls(2);
    const auto transforms = drawing->OpsOf(DrawOp::kTransform);
    ASSERT_EQ(transforms.size(), 2u);
    // The pictures are twice as large, so a scale of one half brings them back to the size the
    // layout expects.
    EXPECT_EQ(transforms[0]->given.mat[0][0], 0.5f);
    const auto images = drawing->OpsOf(DrawOp::kDrawImage);
    ASSERT_EQ(images.size(), 15u);
    EXPECT_EQ(images[3]->image->width, 98);
    EXPECT_EQ(images[4]->image->width, 48);
    // Drawn at the screen's own pixels: one image pixel is one screen pixel.
    double x0 = 0, y0 = 0, x1 = 1, y1 = 0;
    // Maps two neighbouring image pixels through the matrix. They land 0.5 drawing units apart,
    // and 0.5 times the screen scale of 2 is one screen pixel.
    images[4]->matrix.Apply(x0, y0);
    images[4]->matrix.Apply(x1, y1);
    EXPECT_DOUBLE_EQ((x1 - x0) * drawing->screen_scale(), 1.0);
}

TEST_F(ModuleDrawingTest, MeshViewOfASmallLayerHasSixAndSixLines)
{
    SquareLayer(100);
    SetCheckbox(mv::kParamViewMesh, true);
    SetPopup(mv::kParamMeshSize, 1);
    SetPopup(mv::kParamMeshColor, 2);
    // A painted mesh is stored so that the straight lines below come from the zero percentage and
    // not from an untouched mesh.
    host_->SetArbBytes(mv::kParamDistortionMesh, PaintedMesh(10.0f, 1, 3.0f));
    SetSlider(mv::kParamDistortionPercentage, 0.0);
    Panel &panel = host_->OpenPanel(PF_Window_LAYER);
    const auto drawing = DrawLayerPanel(panel);

    const auto strokes = drawing->OpsOf(DrawOp::kStrokePath);
    // The whole grid is one path with one stroke; the loop below splits it into lines again.
    ASSERT_EQ(strokes.size(), 1u);
    const DrawOp &mesh = *strokes[0];
    EXPECT_FALSE(mesh.theme);
    EXPECT_EQ(mesh.pen_width, 1.0f);
    EXPECT_FLOAT_EQ(mesh.color.red, 1.0f);
    EXPECT_FLOAT_EQ(mesh.color.green, 0.85f);
    EXPECT_FLOAT_EQ(mesh.color.alpha, 0.85f);
    // With the percentage at 0 every line is straight, at 0, 20, ..., 100.
    std::vector<std::vector<PathElement>> lines;
    for (const PathElement &e : mesh.path) {
        ASSERT_NE(e.kind, PathElement::kArc);
        // A move starts a new line. The path has to begin with one, because lines.back() needs a
        // line to exist.
        if (e.kind == PathElement::kMoveTo)
            lines.emplace_back();
        lines.back().push_back(e);
    }
    ASSERT_EQ(lines.size(), 12u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool vertical = i < 6;
        const float at = 20.0f * static_cast<float>(i % 6);
        for (const PathElement &e : lines[i])
            EXPECT_FLOAT_EQ(vertical ? e.x : e.y, at) << "line " << i;
    }
}

TEST_F(ModuleDrawingTest, CloneMarkerIsEighteenPanelPixelsAtEveryZoom)
{
    SquareLayer(200);
    SetPopup(mv::kParamTool, 9);
    for (double zoom : {0.5, 1.0, 3.0}) {
        SCOPED_TRACE(zoom);
        mv::headless::View view;
        view.zoom = zoom;
        view.scroll_h = 10;
        view.scroll_v = 20;
        // A layer point lies at scroll + point * zoom in the panel. The view adds twice the scroll
        // to the zoomed layer, leaving equal margins on opposite sides: at zoom 3 it is 620 by
        // 640.
        view.width = static_cast<A_long>(200 * zoom + 20);
        view.height = static_cast<A_long>(200 * zoom + 40);
        Panel &panel = host_->OpenPanel(PF_Window_LAYER, view);
        // Alt-click sets the clone source at layer point (50, 60).
        const auto click = panel.Click(static_cast<A_long>(10 + 50 * zoom), static_cast<A_long>(20 + 60 * zoom),
                                       PF_Mod_OPT_ALT_KEY);
        // Releases the button, so the panel is drawn with the click finished.
        host_->SetButtonDown(false);
        ASSERT_TRUE(click.handled());
        const auto drawing = DrawLayerPanel(panel);
        const auto marker = StrokesOfLength(*drawing, 5);
        ASSERT_FALSE(marker.empty());
        // Elements 0 and 1 are the ends of the horizontal bar, 2 and 3 those of the vertical bar,
        // and 4 is the full circle. The sizes are the same at each zoom; only the centre follows
        // it, being (35, 50) at 0.5 and (160, 200) at 3.
        const auto &p = marker[0]->path;
        EXPECT_EQ(p[4].kind, PathElement::kArc);
        EXPECT_EQ(p[4].radius, 5.0f);
        EXPECT_EQ(p[4].sweep_degrees, 360.0f);
        EXPECT_FLOAT_EQ(p[1].x - p[0].x, 18.0f);
        EXPECT_FLOAT_EQ(p[3].y - p[2].y, 18.0f);
        EXPECT_NEAR(p[4].x, 10 + 50 * zoom, 1e-3);
        EXPECT_NEAR(p[4].y, 20 + 60 * zoom, 1e-3);
        panel.Close();
    }
}

TEST_F(ModuleDrawingTest, MirrorCopiesAreFainterAndTheThemeStrokesOnlyFullAlpha)
{
    SquareLayer(200);
    SetPopup(mv::kParamTool, 1);
    SetPopup(mv::kParamMirrorPainting, 4);
    SetSlider(mv::kParamBrushSize, 40.0);
    Panel &panel = host_->OpenPanel(PF_Window_LAYER);
    // The brush circle follows the cursor, so the cursor has to be sent before the panel is drawn.
    ASSERT_TRUE(panel.Cursor(50, 70).sent);
    const auto drawing = DrawLayerPanel(panel);

    // 49-point circles, grouped by where they are.
    std::map<std::pair<int, int>, std::vector<const DrawOp *>> circles;
    for (const DrawOp *op : StrokesOfLength(*drawing, 49)) {
        double cx = 0, cy = 0;
        for (const PathElement &e : op->path)
            cx += e.x / 49.0, cy += e.y / 49.0;
        // Rounding the mean of the points gives a whole-pixel key, so a circle's shadow and
        // foreground fall into the same group despite small float differences.
        circles[{static_cast<int>(std::lround(cx)), static_cast<int>(std::lround(cy))}].push_back(op);
    }
    ASSERT_EQ(circles.size(), 4u);
    const auto fg = drawbot_->theme().overlay_foreground;
    for (const auto &entry : circles) {
        const bool main = entry.first == std::make_pair(50, 70);
        const auto &ops = entry.second;
        ASSERT_EQ(ops.size(), 2u);  // shadow, then foreground
        EXPECT_EQ(ops[0]->pen_width, 3.0f);
        EXPECT_EQ(ops[1]->pen_width, 1.0f);
        EXPECT_EQ(ops[1]->theme, main) << "only the full-alpha circle goes through the theme";
        // The copies take the theme's foreground colour with its alpha multiplied by 0.55, so they
        // stay fainter whatever the theme's own alpha is.
        EXPECT_FLOAT_EQ(ops[1]->color.alpha, main ? fg.alpha : 0.55f * fg.alpha);
        // Radius 20 layer pixels.
        EXPECT_NEAR(std::hypot(ops[1]->path[0].x - entry.first.first, ops[1]->path[0].y - entry.first.second), 20.0,
                    0.6);
    }
    // On a layer 200 wide and high, x = 50 mirrors to 200 - 50 = 150 and y = 70 to 200 - 70 = 130.
    // The three copies are the two single reflections and the combined one.
    EXPECT_EQ(circles.count({150, 70}), 1u);
    EXPECT_EQ(circles.count({50, 130}), 1u);
    EXPECT_EQ(circles.count({150, 130}), 1u);
}

TEST_F(ModuleDrawingTest, CompositionPanelShowsTheFrameWhereTheLayerSits)
{
    SquareLayer(40);
    host_->scene().comp.width = 120;
    host_->scene().comp.height = 80;
    host_->scene().CentreLayer();  // layer (0, 0) at composition (40, 20)
    SetCheckbox(mv::kParamViewMesh, true);
    SetPopup(mv::kParamMeshSize, 1);
    mv::headless::Image red;
    red.Allocate(40, 40, mv::headless::Depth8);
    for (A_long y = 0; y < 40; ++y)
        for (A_long x = 0; x < 40; ++x) {
            std::uint8_t *p = red.Row(y) + x * 4;
            // Pixels are stored as alpha, red, green, blue, so this sets opaque red.
            p[0] = p[1] = 255;
        }
    mv::headless::View view;
    // With this view a composition point (x, y) lies at panel (5 + 2x, 7 + 2y); the positions
    // sampled below are worked out that way.
    view.zoom = 2.0;
    view.scroll_h = 5;
    view.scroll_v = 7;
    view.width = 250;
    view.height = 170;
    Panel &panel = host_->OpenPanel(PF_Window_COMP, view);
    Drawing drawing(view.width, view.height, 1);
    mv::headless::PanelFrame frame;
    frame.image = &red;
    // Called directly rather than through DrawLayerPanel, because the frame has to carry an image
    // here. The frame holds a pointer to it, so the image must live until the drawing is done.
    const auto r = mv::headless::DrawPanel(*host_, panel, *drawbot_, drawing, frame);
    ASSERT_TRUE(r.handled());
    // Layer (10, 10) is composition (50, 30), panel (105, 67).
    const auto inside = drawing.PixelAt(105, 67);
    EXPECT_EQ(inside.red, 1.0f);
    EXPECT_EQ(inside.green, 0.0f);
    // Composition (10, 10) is outside the layer: the grey checkerboard.
    const auto grid = drawing.PixelAt(25, 27);
    EXPECT_GT(grid.green, 0.5f);
    EXPECT_EQ(grid.red, grid.green);
    // Left of the composition: the panel's background.
    EXPECT_LT(drawing.PixelAt(2, 100).green, 0.3f);
    // The mesh view is mapped by the host into the composition panel: its
    // first vertical line starts at layer (0, 0), panel (85, 47).
    const auto strokes = drawing.OpsOf(DrawOp::kStrokePath);
    ASSERT_EQ(strokes.size(), 1u);
    // Layer (0, 0) is composition (40, 20), which gives 5 + 80 = 85 and 7 + 40 = 47.
    EXPECT_NEAR(strokes[0]->path[0].x, 85.0f, 0.01);
    EXPECT_NEAR(strokes[0]->path[0].y, 47.0f, 0.01);
}

TEST_F(ModuleDrawingTest, WithoutTheThemeSuiteTwoPensStrokeInTheDefaultColours)
{
    SquareLayer(100);
    SetPopup(mv::kParamTool, 1);
    // Switched off before the panel is opened and drawn, so the overlay has to do without the
    // suite.
    host_->broker().SetEnabled(kPFEffectCustomUIOverlayThemeSuite, false);
    Panel &panel = host_->OpenPanel(PF_Window_LAYER);
    ASSERT_TRUE(panel.Cursor(40, 40).sent);
    const auto drawing = DrawLayerPanel(panel);
    const auto circle = StrokesOfLength(*drawing, 49);
    // One circle stroked twice along the same path: black 3 wide at alpha 0.6, then opaque white 1
    // wide on top. A dark edge about one pixel wide remains on both sides, which keeps the line
    // visible on light and dark pictures.
    ASSERT_EQ(circle.size(), 2u);
    EXPECT_FALSE(circle[0]->theme || circle[1]->theme);
    EXPECT_EQ(circle[0]->pen_width, 3.0f);
    EXPECT_FLOAT_EQ(circle[0]->color.alpha, 0.6f);
    EXPECT_EQ(circle[0]->color.red, 0.0f);
    EXPECT_EQ(circle[1]->pen_width, 1.0f);
    EXPECT_EQ(circle[1]->color.red, 1.0f);
    EXPECT_EQ(circle[1]->color.alpha, 1.0f);
}

}  // namespace
}  // namespace mvtest

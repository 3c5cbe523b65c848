// Painting in the real window with the real module: mouse input in the
// Composition panel becomes strokes, brush resizes and tool changes, each
// gesture one undo step; the Effect Controls rows answer clicks; a freeze
// mask drawn in the Layer panel protects its pixels; closing mid-stroke
// leaves nothing open or held.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMessageBox>
#include <QTest>
#include <QWindow>
#include <QToolButton>

#include <cmath>

#include "main_window.h"
#include "param_index.h"
#include "tool_numbers.h"
#include "studio_fixture.h"

namespace {

using mv::studio::MainWindow;
using mv::studio::PanelView;

// Sends mouse and key events to a full main window and checks what they leave in the document, the
// undo history and the rendered frame. SetUp puts a pattern layer of this size in the document,
// opens the window, waits for a first frame and records the mesh bytes before painting. Tests
// compare later mesh bytes with that baseline to tell whether a gesture painted. Pixel checks
// compare the view's frame with the source layer, and need a WaitForFrame() after the edit so that
// they do not read an earlier frame.
constexpr int kW = 480, kH = 360;

// Keeps its own pointer to the layer given to the document, so tests can read source pixels. The
// window is built on doc() and is destroyed before the base fixture tears down.
class PaintingTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        layer_ = PatternLayer(kW, kH);
        doc().SetLayer(layer_);
        window_ = std::make_unique<MainWindow>(doc());
        mvtest::ShowAt(*window_, 1200, 760);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
        empty_mesh_ = MeshBytes();
    }
    void TearDown() override
    {
        window_.reset();
        StudioTest::TearDown();
    }
    PanelView &view() { return *window_->composition()->view(); }
    QPoint At(PanelView &v, double x, double y) { return v.view().LayerToPanel(QPointF(x, y)).toPoint(); }
    QPoint At(double x, double y) { return At(view(), x, y); }

    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) { mvtest::DragInLayer(view(), from, to, mods); }

    // Takes layer coordinates. The frame's image may start elsewhere than the layer's corner, so
    // its origin is subtracted: with an origin of (-10, -5), layer pixel (0, 0) is image pixel
    // (10, 5). The point must lie inside the frame.
    QRgb FramePixel(int x, int y)
    {
        const mv::studio::Frame &f = view().frame();
        return f.image.pixel(x - f.origin.x(), y - f.origin.y());
    }
    // Layer pixels are four bytes in the order alpha, red, green, blue, while qRgba() takes alpha
    // last. This holds for 8-bit layers, as the step of 4 per pixel shows.
    QRgb LayerPixel(int x, int y)
    {
        const std::uint8_t *p = layer_->Row(y) + 4 * x;
        return qRgba(p[1], p[2], p[3], p[0]);
    }
    // Projects p onto the line and clamps t to the segment, so points past an end are measured to
    // that end. For p = (260, 210) and the segment (140, 180) to (240, 180), t = 1.2 becomes 1 and
    // the distance is hypot(20, 30), about 36. The ends must differ, or the division is by zero.
    static double DistanceToSegment(QPointF p, QPointF a, QPointF b)
    {
        const QPointF ab = b - a;
        const double t = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
        const QPointF d = p - (a + ab * t);
        return std::hypot(d.x(), d.y());
    }
    std::size_t UndoSteps()
    {
        return doc().With([](mv::headless::Host &host) { return host.undo().steps().size(); });
    }

    std::shared_ptr<mv::headless::Image> layer_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::uint8_t> empty_mesh_;
};

TEST_F(PaintingTest, AWarpDragChangesTheMeshAndTheFrameWhereTheMouseWent)
{
    const QPointF a(140, 180), b(240, 180);
    const std::size_t steps = UndoSteps();
    Drag(a, b);
    EXPECT_NE(MeshBytes(), empty_mesh_);
    // Press, moves and release together must add a single step, however many times the mesh is
    // written in between.
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(doc().UndoName(), QStringLiteral("Merivane Stroke"));
    ASSERT_TRUE(mvtest::WaitForFrame(view()));

    const double brush = doc().Param(mv::kParamBrushSize).u.fs_d.value;
    int near_changed = 0, far_changed = 0, far_checked = 0;
    // Samples every third pixel both ways, 160 by 120 points. Those between half a brush size and
    // 2.5 brush sizes from the path are not judged, as the stroke may or may not reach them.
    for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3) {
            const double d = DistanceToSegment(QPointF(x, y), a, b);
            const bool changed = FramePixel(x, y) != LayerPixel(x, y);
            if (d < brush / 2)
                near_changed += changed;
            if (d > 2.5 * brush) {
                ++far_checked;
                far_changed += changed;
            }
        }
    // A minimum count is enough, because a shifted pixel can still land on its old colour.
    EXPECT_GT(near_changed, 50);
    // Makes the zero below meaningful: with a very large brush, few or no samples would count as
    // far and the check would pass without testing anything.
    EXPECT_GT(far_checked, 1000);
    EXPECT_EQ(far_changed, 0);
}

TEST_F(PaintingTest, CtrlZUndoesTheWholeStrokeByteForByteAndCtrlShiftZRedoesIt)
{
    Drag({100, 100}, {200, 160});
    const std::vector<std::uint8_t> first = MeshBytes();
    Drag({300, 250}, {220, 200});
    const std::vector<std::uint8_t> second = MeshBytes();
    ASSERT_NE(first, second);

    // Shortcuts reach the active window.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    view().setFocus();
    // Through the window system, as a person's keys arrive, so the
    // shortcuts are matched.
    QWindow *w = window_->windowHandle();
    // Two undos and one redo walk the history from second to first to empty and back to first.
    // Comparing whole byte vectors shows that each step restores the mesh exactly.
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(MeshBytes(), first);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(MeshBytes(), empty_mesh_);
    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(MeshBytes(), first);
    // The frame follows the restored value.
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    // (150, 130) is the midpoint of the first stroke, the one the redo brought back, so its pixel
    // must differ from the source.
    EXPECT_NE(FramePixel(150, 130), LayerPixel(150, 130));
}

TEST_F(PaintingTest, CtrlDragResizesTheBrushInOneStep)
{
    const double before = doc().Param(mv::kParamBrushSize).u.fs_d.value;
    const std::size_t steps = UndoSteps();
    Drag({200, 180}, {280, 180}, Qt::ControlModifier);
    const double after = doc().Param(mv::kParamBrushSize).u.fs_d.value;
    EXPECT_NE(after, before);
    // With Ctrl held the drag belongs to the brush size, so the mesh must stay untouched.
    EXPECT_EQ(MeshBytes(), empty_mesh_);
    EXPECT_EQ(UndoSteps(), steps + 1);
    EXPECT_EQ(doc().UndoName(), QStringLiteral("Merivane Brush Size"));
    // The effect's Info text reaches the status bar.
    EXPECT_TRUE(window_->status()->info_text().startsWith(QStringLiteral("Merivane: resize brush")))
        << window_->status()->info_text().toStdString();
    // The Effect Controls slider shows the new size.
    auto *size = qobject_cast<mv::studio::FloatSliderControl *>(
        window_->effect_controls()->control(mv::kParamBrushSize));
    ASSERT_TRUE(size);
    EXPECT_DOUBLE_EQ(size->spin()->value(), after);
    // One undo must bring back the size from before the drag, which confirms that the moves in
    // between left no steps of their own.
    ASSERT_TRUE(doc().Undo());
    EXPECT_EQ(doc().Param(mv::kParamBrushSize).u.fs_d.value, before);
}

TEST_F(PaintingTest, AltClickWithCloneSetsTheSourceAndADragClones)
{
    // Clone copies distortion: first some to copy.
    Drag({80, 100}, {130, 100});
    const std::vector<std::uint8_t> warped = MeshBytes();
    ASSERT_NE(warped, empty_mesh_);
    doc().SetPopup(mv::kParamTool, mv::kToolClone + 1);
    // The Alt-click falls on the stroke from (80, 100) to (130, 100), so the source has distortion
    // to copy. It must not alter the mesh itself.
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::AltModifier, At(100, 100));
    EXPECT_EQ(MeshBytes(), warped);
    // Starts well away from the source, so a change here comes from distortion carried over to a
    // new place.
    Drag({320, 250}, {340, 250});
    EXPECT_NE(MeshBytes(), warped);
}

TEST_F(PaintingTest, VSelectsTheSelectionTool)
{
    view().setFocus();
    QTest::keyClick(&view(), 'v');
    EXPECT_EQ(doc().Param(mv::kParamTool).u.pd.value, mv::kToolSelection + 1);
    auto *popup = qobject_cast<mv::studio::PopupControl *>(window_->effect_controls()->control(mv::kParamTool));
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->combo()->currentText(), QStringLiteral("Selection"));
    // Selection paints nothing.
    Drag({100, 100}, {200, 200});
    EXPECT_EQ(MeshBytes(), empty_mesh_);
}

TEST_F(PaintingTest, TheToolPickerRowChangesTheTool)
{
    QWidget *picker = window_->effect_controls()->control(mv::kParamPickTool);
    ASSERT_TRUE(picker);
    // The Clone button: second row, fourth button.
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier, QPoint(129, 42));
    EXPECT_EQ(doc().Param(mv::kParamTool).u.pd.value, mv::kToolClone + 1);
    // The new tool must also reach the dependent controls, not just the stored popup value.
    EXPECT_TRUE(window_->effect_controls()->control(mv::kParamCloneOffset)->isEnabled());
    EXPECT_FALSE(window_->effect_controls()->control(mv::kParamTurbulentJitter)->isEnabled());
}

TEST_F(PaintingTest, TheHeadersAboutLinkShowsTheAboutText)
{
    QWidget *header = window_->effect_controls()->control(mv::kParamHeader);
    ASSERT_TRUE(header);
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(237, 32));
    // The box is looked up as a child of the window right after the click returns, so it has to
    // open without blocking; a modal exec() would hold the test inside the click.
    const QList<QMessageBox *> boxes = window_->findChildren<QMessageBox *>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), doc().AboutText());
    EXPECT_TRUE(boxes[0]->text().contains(QStringLiteral("Merivane")));
}

TEST_F(PaintingTest, AFreezeMaskDrawnInTheLayerPanelKeepsItsPixels)
{
    window_->ShowLayerPanel(true);
    PanelView &layer_view = *window_->layer_panel()->view();
    QTest::mouseClick(window_->layer_panel()->draw_mask(), Qt::LeftButton);
    // The fifth point repeats the first and closes the rectangle.
    const QPointF corners[] = {{200, 90}, {300, 90}, {300, 270}, {200, 270}, {200, 90}};
    for (const QPointF &c : corners)
        QTest::mouseClick(&layer_view, Qt::LeftButton, Qt::NoModifier, At(layer_view, c.x(), c.y()));
    ASSERT_EQ(doc().masks().size(), 1u);
    QTest::mouseClick(window_->layer_panel()->draw_mask(), Qt::LeftButton);

    auto *picker = qobject_cast<mv::studio::MaskPickerControl *>(
        window_->effect_controls()->control(mv::kParamFreezeMask));
    ASSERT_TRUE(picker);
    picker->combo()->setFocus();
    QTest::keyClick(picker->combo(), Qt::Key_Down);
    // Fatal, because the pixel checks below mean nothing unless this mask is the one chosen for
    // freezing.
    ASSERT_EQ(doc().Param(mv::kParamFreezeMask).u.path_d.path_id, doc().masks()[0].id);

    window_->ShowLayerPanel(false);
    // Runs straight through the mask, entering at x = 200 and leaving at x = 300, so one stroke
    // supplies both the protected and the painted pixels.
    Drag({120, 180}, {380, 180});
    ASSERT_NE(MeshBytes(), empty_mesh_);
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    int inside_changed = 0, outside_changed = 0;
    // Inside samples lie more than 15 pixels from the left and right edges, and outside ones more
    // than 10 pixels beyond them. The strips between, x from 190 to 215 and from 285 to 310, are
    // not counted.
    for (int y = 110; y <= 250; y += 2)
        for (int x = 120; x <= 380; x += 2) {
            const bool changed = FramePixel(x, y) != LayerPixel(x, y);
            // A margin inside the mask's edge, where the field blends.
            if (x > 215 && x < 285 && y > 105 && y < 255)
                inside_changed += changed;
            else if (x < 190 || x > 310)
                outside_changed += changed;
        }
    EXPECT_EQ(inside_changed, 0);
    // Shows that the stroke did paint where it was allowed to, so the zero inside is due to the
    // mask.
    EXPECT_GT(outside_changed, 50);
}

TEST_F(PaintingTest, ClosingTheWindowMidStrokeLeavesNothingOpenOrHeld)
{
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, At(150, 150));
    for (int i = 1; i <= 5; ++i) {
        // Built by hand to describe a move during a drag: no button changed, the left one still
        // held.
        QMouseEvent move(QEvent::MouseMove, At(150 + 10 * i, 150), view().mapToGlobal(At(150 + 10 * i, 150)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view(), &move);
        // Long enough between moves for the effect to commit mid-stroke.
        QTest::qWait(60);
    }
    // Confirms that the stroke has an undo group open at this point. Without this, the checks
    // after closing could pass with nothing to clean up.
    ASSERT_TRUE(doc().With([](mv::headless::Host &host) { return host.undo().GroupOpen(); }));
    // The stroke left unsaved changes: closing asks, and they are given up.
    mvtest::AnswerBoxes({QStringLiteral("Discard")});
    EXPECT_TRUE(window_->close());
    // Destroying the window first lets it give back what it holds, so whatever the checks below
    // still find was left behind.
    window_.reset();
    doc().With([this](mv::headless::Host &host) {
        EXPECT_FALSE(host.undo().GroupOpen());
        // Each of these lists records a different kind of imbalance or misuse, so a failing line
        // points to the part that was not released or closed.
        EXPECT_TRUE(host.undo().faults().empty());
        EXPECT_TRUE(host.Leaks().empty());
        EXPECT_TRUE(host.Faults().empty());
        EXPECT_EQ(doc().drawbot()->LiveObjects(), 0);
        EXPECT_TRUE(doc().drawbot()->Faults().empty());
        EXPECT_TRUE(host.broker().Unbalanced().empty());
        // The stroke was kept up to where the mouse was.
        EXPECT_NE(host.ArbBytesAt(mv::kParamDistortionMesh, 0), empty_mesh_);
    });
}

}  // namespace

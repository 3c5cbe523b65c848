// The Composition and Layer panels' view: zoom around the pointer, pan,
// fit, 100 %, resolutions, and frames rendered for the visible part.
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

#include "composition_panel.h"
#include "param_index.h"
#include "studio_fixture.h"

namespace {

using mv::studio::CompositionPanel;
using mv::studio::PanelView;

// Shows a 320 by 240 pattern in a composition panel. SetUp returns only after a first frame has
// arrived, so tests can read frame() at once and compare it with layer_.
class PanelViewTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        layer_ = PatternLayer(320, 240);
        doc().SetLayer(layer_);
        panel_ = std::make_unique<CompositionPanel>(doc());
        mvtest::ShowAt(*panel_, 640, 520);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
    }
    void TearDown() override
    {
        // The panel and its view use the document, so they are destroyed before the base class
        // releases it.
        panel_.reset();
        StudioTest::TearDown();
    }
    PanelView &view() { return *panel_->view(); }

    void Wheel(QPointF at, int delta)
    {
        // The pixel delta is left empty and only the angle delta is set, as a plain mouse wheel
        // reports it: 120 is one notch. The position is in the view's own coordinates.
        QWheelEvent event(at, view().mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &event);
    }
    // The frame's pixel at a layer pixel (full-res), straight ARGB.
    QRgb FramePixel(int x, int y)
    {
        // The frame's origin counts frame pixels, so the layer position is divided by the
        // downsample first. With downsample 2 and origin (10, 5), layer pixel (100, 60) is read at
        // image (40, 25). The result must lie inside the image.
        const mv::studio::Frame &f = view().frame();
        return f.image.pixel(x / f.downsample - f.origin.x(), y / f.downsample - f.origin.y());
    }
    QRgb LayerPixel(int x, int y)
    {
        // Layer bytes lie in the order alpha, red, green, blue, while qRgba takes alpha last. The
        // step of 4 holds for 8-bit layers only.
        const std::uint8_t *p = layer_->Row(y) + 4 * x;
        return qRgba(p[1], p[2], p[3], p[0]);
    }

    std::shared_ptr<mv::headless::Image> layer_;
    std::unique_ptr<CompositionPanel> panel_;
};

TEST_F(PanelViewTest, StartsFittedAndCentred)
{
    const QRectF r = view().view().LayerRectInPanel(QSizeF(320, 240));
    EXPECT_TRUE(QRectF(view().rect()).contains(r));
    EXPECT_NEAR(r.center().x(), view().width() / 2.0, 1.0);
    EXPECT_NEAR(r.center().y(), view().height() / 2.0, 1.0);
    // The layer fills one of the panel's dimensions (less the margin).
    EXPECT_GT(std::max(r.width() / view().width(), r.height() / view().height()), 0.9);
}

TEST_F(PanelViewTest, WheelZoomKeepsThePointUnderThePointer)
{
    const struct {
        QPointF at;
        int delta;
    } cases[] = {{{100, 80}, 120}, {{400, 300}, 240}, {{20, 450}, -120}, {{333, 17}, -360}};
    // The cases run on one view without a reset, so each starts from the zoom and position the one
    // before left, and the expected zoom is relative to that.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delta);
        const double before = view().view().zoom();
        const QPointF layer_point = view().view().PanelToLayer(c.at);
        Wheel(c.at, c.delta);
        // Four notches double the zoom. One notch gives a factor of 2^0.25, about 1.19, and three
        // notches back give 2^-0.75, about 0.59.
        EXPECT_NEAR(view().view().zoom(), before * std::pow(2.0, c.delta / 120.0 / 4.0), 1e-9);
        // The layer point that was under the pointer before the wheel turned must map back to the
        // pointer with the new zoom.
        const QPointF after = view().view().LayerToPanel(layer_point);
        EXPECT_NEAR(after.x(), c.at.x(), 1e-6);
        EXPECT_NEAR(after.y(), c.at.y(), 1e-6);
    }
}

TEST_F(PanelViewTest, MiddleButtonAndSpaceDragPan)
{
    const QPointF start = view().view().origin();
    QTest::mousePress(&view(), Qt::MiddleButton, Qt::NoModifier, QPoint(200, 200));
    QTest::mouseMove(&view(), QPoint(230, 190));
    QTest::mouseRelease(&view(), Qt::MiddleButton, Qt::NoModifier, QPoint(230, 190));
    EXPECT_EQ(view().view().origin() - start, QPointF(30, -10));

    view().setFocus();
    // With Space held, the left button pans as the middle button does.
    QTest::keyPress(&view(), Qt::Key_Space);
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&view(), QPoint(90, 140));
    QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 140));
    QTest::keyRelease(&view(), Qt::Key_Space);
    // Measured from the first start, so both pans add up: (30, -10) and (-10, 40) give (20, 30).
    EXPECT_EQ(view().view().origin() - start, QPointF(20, 30));
}

TEST_F(PanelViewTest, ActualSizeAndFit)
{
    view().Actual();
    EXPECT_DOUBLE_EQ(view().view().zoom(), 1.0);
    // Maps the middle of the view back to the layer: at 100 % it must be the layer's own middle,
    // (160, 120).
    const QPointF centre = view().view().PanelToLayer(QPointF(view().width() / 2.0, view().height() / 2.0));
    EXPECT_NEAR(centre.x(), 160, 1e-6);
    EXPECT_NEAR(centre.y(), 120, 1e-6);
    // Four notches double the zoom around (10, 10), which puts the centred layer's right edge 310
    // pixels past the view's. Fit therefore has something to undo.
    Wheel(QPointF(10, 10), 480);
    view().Fit();
    const QRectF r = view().view().LayerRectInPanel(QSizeF(320, 240));
    EXPECT_TRUE(QRectF(view().rect()).contains(r));
}

TEST_F(PanelViewTest, WithoutDistortionTheFrameIsTheLayer)
{
    const mv::studio::Frame &f = view().frame();
    ASSERT_FALSE(f.image.isNull());
    EXPECT_EQ(f.downsample, 1);
    // The frame is in layer pixels whatever the panel's zoom, so it compares directly although the
    // view is fitted. Steps of 7 and 5 do not divide the pattern's 8-pixel squares, so the samples
    // fall at changing places in them.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5)
            ASSERT_EQ(FramePixel(x, y), LayerPixel(x, y)) << x << "," << y;
}

TEST_F(PanelViewTest, ResolutionsRenderAtTheirScale)
{
    // Full resolution comes last, to show that the view also returns from a reduced one.
    for (int n : {2, 3, 4, 1}) {
        SCOPED_TRACE(n);
        view().SetDownsample(n);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
        const mv::studio::Frame &f = view().frame();
        EXPECT_EQ(f.downsample, n);
        // Sizes round up, so a partly covered last column or row still gets a pixel: at 3 the
        // width is (320 + 2) / 3 = 107 and the height 80.
        EXPECT_EQ(f.image.width(), (320 + n - 1) / n);
        EXPECT_EQ(f.image.height(), (240 + n - 1) / n);
    }
}

TEST_F(PanelViewTest, OnlyTheVisiblePartIsRendered)
{
    // 400 % around the layer's top-left corner: a corner of it is visible.
    view().ZoomAround(view().view().LayerToPanel(QPointF(0, 0)), 4.0);
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    const mv::studio::Frame &f = view().frame();
    const QRectF visible = view().view().VisibleLayerRect(view().size());
    // At zoom 4 a view 640 pixels wide spans 160 layer pixels, half of the layer's width.
    EXPECT_LT(f.image.width(), 320);
    EXPECT_LT(f.image.height(), 240);
    // The frame must reach the visible edge or the layer's edge, whichever comes first. Origin and
    // size are added as layer pixels, which holds at downsample 1.
    EXPECT_GE(f.origin.x() + f.image.width(), std::min(320.0, visible.right()));
    EXPECT_GE(f.origin.y() + f.image.height(), std::min(240.0, visible.bottom()));
}

TEST_F(PanelViewTest, ChangedValuesRenderAgain)
{
    // LoadMesh sets the value directly in the host, so the test itself has to announce the change
    // before it waits for a frame.
    LoadMesh("twirl.mvdm");
    doc().NotifyValuesChanged();
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    int changed = 0;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 320; x += 4)
            changed += FramePixel(x, y) != LayerPixel(x, y);
    // 60 rows of 80 samples give 4800 comparisons. The bound shows that the picture is distorted,
    // not that the distortion is right.
    EXPECT_GT(changed, 100);
    // Distortion Percentage 0 shows the layer again.
    doc().SetFloat(mv::kParamDistortionPercentage, 0.0);
    // No separate notice is sent here: SetFloat by itself must lead to a new frame.
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    for (int y = 0; y < 240; y += 9)
        for (int x = 0; x < 320; x += 9)
            ASSERT_EQ(FramePixel(x, y), LayerPixel(x, y)) << x << "," << y;
}

// New values for the same picture, as painting sends them faster than frames
// render, let the frame in progress finish instead of starting over.
TEST_F(PanelViewTest, NewValuesDoNotCancelTheFrameInProgress)
{
    LoadMesh("twirl.mvdm");
    // Taken as a base, since frames may already have been cancelled while the panel was being set
    // up.
    const std::uint64_t cancelled = view().scheduler().frames_cancelled();
    for (int k = 0; k < 6; ++k) {
        doc().SetFloat(mv::kParamDistortionPercentage, 40.0 + 10.0 * k);
        // Lets the view act on each value before the next one arrives. Without it all six could
        // merge into a single request and nothing would overlap.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    EXPECT_EQ(view().scheduler().frames_cancelled(), cancelled);
    // The last frame shows the last value: at 90 % the twirl moves pixels.
    int changed = 0;
    for (int y = 0; y < 240; y += 4)
        for (int x = 0; x < 320; x += 4)
            changed += FramePixel(x, y) != LayerPixel(x, y);
    EXPECT_GT(changed, 100);
}

// Painting rewrites the stored mesh while frames render, so each render
// reads a copy of it, given back when the render ends.
TEST_F(PanelViewTest, FramesRenderFromACopyOfTheStoredMeshAndGiveItBack)
{
    LoadMesh("twirl.mvdm");
    // The live handle count and the stored handle from before the render are the measure for the
    // checks after it.
    std::size_t live;
    PF_ArbitraryH stored;
    doc().With([&](mv::headless::Host &host) {
        live = host.handles().LiveCount();
        stored = host.params()[mv::kParamDistortionMesh].def.u.arb_d.value;
    });
    mv::headless::RenderSpec spec;
    const mv::headless::RenderOutcome outcome = doc().renderer().Render(spec);
    ASSERT_EQ(outcome.err(), PF_Err_NONE);
    doc().With([&](mv::headless::Host &host) {
        // An equal count means the render's copy was released, and an equal handle means the copy
        // did not take the place of the stored mesh.
        EXPECT_EQ(host.handles().LiveCount(), live);
        EXPECT_EQ(host.params()[mv::kParamDistortionMesh].def.u.arb_d.value, stored);
        EXPECT_TRUE(host.handles().Faults().empty());
    });
}


}  // namespace

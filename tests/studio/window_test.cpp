// The whole window offscreen: the sample opens, the Composition panel shows
// the rendered frame, and a picture of the window is written for people to
// look at.
#include <QDir>
#include <QImage>
#include <QTest>
#include <QApplication>
#include <QToolButton>

#include <cstdint>
#include <cstring>

#include "main_window.h"
#include "param_index.h"
#include "studio_fixture.h"
#include "tool_numbers.h"

namespace {

using mv::studio::MainWindow;

class WindowTest : public mvtest::StudioTest {};

TEST_F(WindowTest, ShowsTheRenderedSampleAndWritesAPicture)
{
    MainWindow window(doc());
    QString error;
    ASSERT_TRUE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error)) << error.toStdString();
    LoadMesh("twirl.mvdm");
    doc().SetCheckbox(mv::kParamViewMesh, true);
    mvtest::ShowAt(window, 1280, 800);
    mv::studio::PanelView &view = *window.composition()->view();
    ASSERT_TRUE(mvtest::WaitForFrame(view));
    EXPECT_EQ(window.active_view(), &view);
    EXPECT_FALSE(window.status()->render_text().isEmpty());
    EXPECT_TRUE(window.status()->view_text().contains(QStringLiteral("Full")));

    const QImage shot = window.grab().toImage();
    const QString path = QStringLiteral(MV_TEST_OUTPUT_DIR "/studio_window.png");
    ASSERT_TRUE(shot.save(path));
    // The panel's centre shows the frame's pixel there (opaque layer).
    const QPoint centre(view.width() / 2, view.height() / 2);
    const QPointF layer = view.view().PanelToLayer(centre);
    const mv::studio::Frame &f = view.frame();
    const QRgb expected = f.image.pixel(static_cast<int>(layer.x()) - f.origin.x(),
                                        static_cast<int>(layer.y()) - f.origin.y());
    const QRgb shown = view.grab().toImage().pixel(centre);
    EXPECT_NEAR(qRed(shown), qRed(expected), 40);
    EXPECT_NEAR(qGreen(shown), qGreen(expected), 40);
    EXPECT_NEAR(qBlue(shown), qBlue(expected), 40);
}

TEST_F(WindowTest, ResolutionMenuAndLayerPanel)
{
    MainWindow window(doc());
    QString error;
    ASSERT_TRUE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error));
    mvtest::ShowAt(window, 1100, 700);
    window.ShowLayerPanel(true);
    mv::studio::PanelView &layer_view = *window.layer_panel()->view();
    EXPECT_EQ(window.active_view(), &layer_view);
    EXPECT_EQ(layer_view.kind(), PF_Window_LAYER);
    layer_view.SetDownsample(2);
    ASSERT_TRUE(mvtest::WaitForFrame(layer_view));
    EXPECT_EQ(layer_view.frame().image.width(), 256);
    EXPECT_TRUE(window.status()->view_text().contains(QStringLiteral("Half")));
    // The other panel keeps its own resolution.
    EXPECT_EQ(window.composition()->view()->downsample(), 1);
}

// Painting in one panel renders its frames only: the panel in the other tab
// renders when it is shown.
TEST_F(WindowTest, TheHiddenPanelRendersWhenShown)
{
    MainWindow window(doc());
    doc().SetLayer(PatternLayer(200, 150));
    mvtest::ShowAt(window, 900, 600);
    mv::studio::PanelView &comp = *window.composition()->view();
    mv::studio::PanelView &layer_view = *window.layer_panel()->view();
    ASSERT_TRUE(mvtest::WaitForFrame(comp));
    LoadMesh("twirl.mvdm");
    doc().SetFloat(mv::kParamDistortionPercentage, 80.0);
    ASSERT_TRUE(mvtest::WaitForFrame(comp));
    EXPECT_EQ(layer_view.requested_serial(), 0u);
    window.ShowLayerPanel(true);
    ASSERT_TRUE(mvtest::WaitForFrame(layer_view));
    EXPECT_FALSE(layer_view.frame().image.isNull());
}

TEST_F(WindowTest, AMissingImageIsReportedAndTheLayerStays)
{
    MainWindow window(doc());
    QString error;
    ASSERT_TRUE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error));
    const auto before = doc().layer();
    EXPECT_FALSE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/no-such-image.png"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such file")));
    EXPECT_EQ(doc().layer(), before);
    // A folder is said to be one, not said to be missing.
    EXPECT_FALSE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR), &error));
    EXPECT_TRUE(error.contains(QStringLiteral(MV_SAMPLE_DIR ": is a folder, not a file"))) << error.toStdString();
    EXPECT_EQ(doc().layer(), before);
}

}  // namespace

namespace {

// Pictures of the window in use, written beside the tests for people to look
// at: painting with the brush outline, the mesh view, a freeze mask, and the
// light theme. Each situation must show on screen what it claims.
class WindowPictures : public mvtest::StudioTest {
protected:
    void Open(mv::headless::ThemeKind theme)
    {
        doc_.reset();
        QString error;
        doc_ = mv::studio::Document::Open(mv::headless::ModulePath(MV_MODULE_PATH), &error, theme);
        ASSERT_TRUE(doc_) << error.toStdString();
        mv::studio::ApplyTheme(*qApp, theme);
        window_ = std::make_unique<MainWindow>(doc());
        ASSERT_TRUE(window_->OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error));
        mvtest::ShowAt(*window_, 1280, 800);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
    }
    void TearDown() override
    {
        window_.reset();
        mv::studio::ApplyTheme(*qApp, mv::headless::ThemeKind::kLight);
        StudioTest::TearDown();
    }
    mv::studio::PanelView &view() { return *window_->composition()->view(); }
    QImage Write(const char *name)
    {
        EXPECT_TRUE(mvtest::WaitForFrame(view()));
        const QImage shot = window_->grab().toImage();
        EXPECT_TRUE(shot.save(QStringLiteral(MV_TEST_OUTPUT_DIR "/") + QLatin1String(name)));
        return shot;
    }
    // The brush outline follows the cursor: a move with no button.
    void Hover(QPointF layer) { QTest::mouseMove(&view(), mvtest::PanelPoint(view(), layer)); }
    void Paint()
    {
        mvtest::DragInLayer(view(), {300, 330}, {210, 250});
        mvtest::DragInLayer(view(), {190, 200}, {250, 150});
        doc().SetPopup(mv::kParamTool, mv::kToolTwirlClockwise + 1);
        mvtest::DragInLayer(view(), {330, 180}, {335, 185});
        doc().SetPopup(mv::kParamTool, mv::kToolWarp + 1);
    }
    static int Differing(const QImage &a, const QImage &b)
    {
        int n = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); y += 2)
            for (int x = 0; x < std::min(a.width(), b.width()); x += 2)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
    // Pixels of `rect` (layer pixels) whose bytes differ between two frames;
    // each frame may have grown past the layer by its own amount.
    static int ChangedPixels(const mv::headless::Image &a, const mv::headless::Image &b, const QRect &rect)
    {
        EXPECT_EQ(a.depth, b.depth);
        const auto at = [](const mv::headless::Image &image, int x, int y) -> const std::uint8_t * {
            const A_long px = x - image.origin_x, py = y - image.origin_y;
            EXPECT_TRUE(px >= 0 && py >= 0 && px < image.width && py < image.height) << x << ", " << y;
            return image.Row(py) + static_cast<std::size_t>(px) * static_cast<std::size_t>(image.PixelSize());
        };
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                n += std::memcmp(at(a, x, y), at(b, x, y), static_cast<std::size_t>(a.PixelSize())) != 0;
        return n;
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowPictures, PaintingMeshViewAndFreezeMask)
{
    Open(mv::headless::ThemeKind::kDark);
    const QImage before = view().grab().toImage();
    Paint();
    Hover({420, 260});
    Write("studio_painting.png");
    const QImage painted = view().grab().toImage();
    EXPECT_GT(Differing(before, painted), 1000);

    doc().SetCheckbox(mv::kParamViewMesh, true);
    view().update();
    Write("studio_mesh_view.png");
    EXPECT_GT(Differing(painted, view().grab().toImage()), 1000);
    doc().SetCheckbox(mv::kParamViewMesh, false);

    // A mask over the helmet, chosen as the Freeze Area Mask, then a stroke across it.
    window_->ShowLayerPanel(true);
    mv::studio::PanelView &layer_view = *window_->layer_panel()->view();
    QTest::mouseClick(window_->layer_panel()->draw_mask(), Qt::LeftButton);
    const QPointF corners[] = {{330, 370}, {480, 360}, {500, 500}, {320, 505}, {330, 370}};
    for (const QPointF &c : corners)
        QTest::mouseClick(&layer_view, Qt::LeftButton, Qt::NoModifier, mvtest::PanelPoint(layer_view, c));
    QTest::mouseClick(window_->layer_panel()->draw_mask(), Qt::LeftButton);
    ASSERT_EQ(doc().masks().size(), 1u);
    doc().SetPath(mv::kParamFreezeMask, doc().masks()[0].id);
    window_->ShowLayerPanel(false);
    mv::headless::Image unfrozen, frozen;
    QString error;
    ASSERT_TRUE(doc().RenderFrame(doc().time(), unfrozen, &error)) << error.toStdString();
    mvtest::DragInLayer(view(), {260, 440}, {470, 440});
    Hover({470, 440});
    Write("studio_freeze_mask.png");
    ASSERT_TRUE(doc().RenderFrame(doc().time(), frozen, &error)) << error.toStdString();
    // The stroke starts left of the mask and ends well inside it: the layer
    // moves where it began and stays as it was under the mask.
    EXPECT_GT(ChangedPixels(unfrozen, frozen, QRect(240, 425, 60, 30)), 200);
    EXPECT_EQ(ChangedPixels(unfrozen, frozen, QRect(400, 400, 70, 80)), 0);
}

TEST_F(WindowPictures, LightTheme)
{
    Open(mv::headless::ThemeKind::kLight);
    Paint();
    Hover({420, 260});
    const QImage shot = Write("studio_light.png");
    // The window is light: the Effect Controls panel's background.
    EXPECT_GT(qGray(shot.pixel(5, shot.height() / 2)), 150);
}

}  // namespace

// The whole window offscreen: the sample opens, the Composition panel shows
// the rendered frame, and a picture of the window is written for people to
// look at.
#include <QDir>
#include <QImage>
#include <QTest>

#include "main_window.h"
#include "params.h"
#include "studio_fixture.h"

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

TEST_F(WindowTest, AMissingImageIsReportedAndTheLayerStays)
{
    MainWindow window(doc());
    QString error;
    ASSERT_TRUE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error));
    const auto before = doc().layer();
    EXPECT_FALSE(window.OpenFile(QStringLiteral(MV_SAMPLE_DIR "/no-such-image.png"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no such file")));
    EXPECT_EQ(doc().layer(), before);
}

}  // namespace

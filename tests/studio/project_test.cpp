// Projects the studio saves: painted in the window, rendered by the real
// command line to the same pixels; a project whose image went missing is
// refused, naming it, with the open document untouched. Also image
// sequences opened from one of their files, and the Render menu's devices.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "frame_image.h"
#include "main_window.h"
#include "param_index.h"
#include "tool_numbers.h"
#include "studio_fixture.h"

namespace {

using mv::studio::MainWindow;

const QString kScene = QStringLiteral(MV_SAMPLE_DIR "/scene.json");

class ProjectTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<MainWindow>(doc());
        mvtest::ShowAt(*window_, 1200, 800);
    }
    void TearDown() override
    {
        window_.reset();
        StudioTest::TearDown();
    }
    mv::studio::PanelView &view() { return *window_->composition()->view(); }
    QString Path(const QString &name) { return QDir(dir_.path()).filePath(name); }
    std::vector<A_long> Keys() { return doc().KeyframeTimes(mv::kParamDistortionMesh); }

    QTemporaryDir dir_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ProjectTest, APaintedProjectRendersOnTheCommandLineToTheStudiosPixels)
{
    QString error;
    ASSERT_TRUE(window_->OpenFile(kScene, &error)) << error.toStdString();
    const std::vector<A_long> keys = Keys();
    // Painting between keyframes writes a keyframe where the time stands.
    const A_long t = (keys[1] + keys[2]) / 2;
    doc().SetTime(t);
    doc().SetPopup(mv::kParamTool, mv::kToolWarp + 1);
    ASSERT_TRUE(mvtest::WaitForFrame(view()));
    mvtest::DragInLayer(view(), {150, 300}, {260, 260});
    std::vector<A_long> with_t = keys;
    with_t.insert(with_t.begin() + 2, t);
    ASSERT_EQ(Keys(), with_t);

    // In a folder of its own, so the layer is stored as a relative path.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("project")));
    const QString project = Path(QStringLiteral("project/painted.json"));
    ASSERT_TRUE(doc().SaveProject(project, &error)) << error.toStdString();

    QProcess cli;
    // The painted frame and the one after it, between the painted keyframe
    // and the next.
    cli.start(QStringLiteral(MV_MERIVANE_PATH), {QStringLiteral("render"), project, QStringLiteral("-o"),
                                                 Path(QStringLiteral("out")), QStringLiteral("--frames"),
                                                 QStringLiteral("%1-%2").arg(t).arg(t + 1)});
    ASSERT_TRUE(cli.waitForFinished(120000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    for (A_long f : {t, t + 1}) {
        mv::headless::Image studio;
        ASSERT_TRUE(doc().RenderFrame(f, studio, &error)) << error.toStdString();
        ASSERT_EQ(studio.depth, mv::headless::Depth8);
        const QImage rendered =
            QImage(QDir(Path(QStringLiteral("out"))).filePath(QStringLiteral("frame_%1.png").arg(f, 4, 10, QLatin1Char('0'))))
                .convertToFormat(QImage::Format_ARGB32);
        // 8-bit straight colour both ways: byte for byte.
        EXPECT_EQ(rendered, mv::studio::ToQImage(studio)) << "frame " << f;
    }
    // The project carries the composition: opened again it gives the same
    // layer, frames, rate and keyframes.
    const QString layer = doc().layer_path();
    const A_u_long fps = doc().fps();
    const A_long end = doc().end_frame();
    ASSERT_TRUE(window_->OpenFile(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error));
    ASSERT_TRUE(window_->OpenFile(project, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(doc().layer_path()).canonicalFilePath(), QFileInfo(layer).canonicalFilePath());
    EXPECT_EQ(doc().fps(), fps);
    EXPECT_EQ(doc().end_frame(), end);
    EXPECT_EQ(Keys(), with_t);
}

TEST_F(ProjectTest, AProjectWhoseImageIsMissingIsRefusedNamingItAndChangesNothing)
{
    const QString image = Path(QStringLiteral("layer.png"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), image));
    QString error;
    ASSERT_TRUE(window_->OpenFile(image, &error)) << error.toStdString();
    doc().SetFloat(mv::kParamDistortionPercentage, 40.0);
    const QString project = Path(QStringLiteral("gone.json"));
    ASSERT_TRUE(doc().SaveProject(project, &error)) << error.toStdString();
    ASSERT_TRUE(QFile::remove(image));

    // The open document differs from the project in every part a load sets.
    ASSERT_TRUE(window_->OpenFile(kScene, &error)) << error.toStdString();
    doc().SetTime(5);
    const auto layer = doc().layer();
    const QString layer_path = doc().layer_path();
    const std::vector<A_long> keys = Keys();
    const double percentage = doc().Param(mv::kParamDistortionPercentage).u.fs_d.value;
    const A_u_long fps = doc().fps();
    const A_long end = doc().end_frame();
    const std::vector<std::uint8_t> mesh = MeshBytes();

    EXPECT_FALSE(window_->OpenFile(project, &error));
    EXPECT_TRUE(error.contains(QFileInfo(image).absoluteFilePath())) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("no such file"))) << error.toStdString();
    EXPECT_EQ(doc().layer(), layer);
    EXPECT_EQ(doc().layer_path(), layer_path);
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(doc().Param(mv::kParamDistortionPercentage).u.fs_d.value, percentage);
    EXPECT_EQ(doc().fps(), fps);
    EXPECT_EQ(doc().end_frame(), end);
    EXPECT_EQ(doc().time(), 5);
    EXPECT_EQ(MeshBytes(), mesh);
}

TEST_F(ProjectTest, ASequenceOpensFromAnyOfItsFilesOrItsPattern)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        QImage frame(40, 30, QImage::Format_ARGB32);
        frame.fill(colours[i]);
        ASSERT_TRUE(frame.save(Path(QStringLiteral("shot_%1.png").arg(i + 7, 4, 10, QLatin1Char('0')))));
    }
    // One file picked in Open Image Sequence, or a pattern given as the file.
    for (const QString &name : {QStringLiteral("shot_0008.png"), QStringLiteral("shot_####.png")}) {
        SCOPED_TRACE(name.toStdString());
        QString error;
        const bool picked = !name.contains(QLatin1Char('#'));
        ASSERT_TRUE(picked ? doc().OpenSequence(Path(name), &error) : window_->OpenFile(Path(name), &error))
            << error.toStdString();
        EXPECT_EQ(doc().layer_files().first, 7);
        EXPECT_EQ(doc().start_frame(), 0);
        EXPECT_EQ(doc().end_frame(), 2);
        for (int f = 0; f < 3; ++f) {
            const auto image = doc().LayerAt(f);
            ASSERT_TRUE(image);
            const std::uint8_t *p = image->Row(0);
            EXPECT_EQ(qRgb(p[1], p[2], p[3]), colours[f].rgb()) << "frame " << f;
        }
    }
}

TEST_F(ProjectTest, TheOpenCLChoiceIsOfferedOnlyWhenADeviceExists)
{
    window_->UpdateGpuChoices();
    QString why;
    const bool available = doc().OpenCLAvailable(&why);
    EXPECT_TRUE(window_->cpu_action()->isChecked());
    EXPECT_EQ(window_->opencl_action()->isEnabled(), available);
    if (!available) {
        EXPECT_TRUE(window_->opencl_action()->toolTip().contains(why)) << why.toStdString();
        return;
    }
    QString error;
    ASSERT_TRUE(window_->OpenFile(kScene, &error)) << error.toStdString();
    window_->opencl_action()->trigger();
    EXPECT_EQ(doc().gpu(), PF_GPU_Framework_OPENCL);
    // Both panels render on the device as the time moves; a panel renders
    // while it is the one shown.
    for (A_long t : {doc().start_frame(), (doc().start_frame() + doc().end_frame()) / 2, doc().end_frame()}) {
        window_->ShowLayerPanel(false);
        doc().SetTime(t);
        ASSERT_TRUE(mvtest::WaitForFrame(view()));
        EXPECT_TRUE(view().frame().valid()) << view().frame().error.toStdString();
        window_->ShowLayerPanel(true);
        ASSERT_TRUE(mvtest::WaitForFrame(*window_->layer_panel()->view()));
        EXPECT_TRUE(window_->layer_panel()->view()->frame().valid());
    }
    window_->ShowLayerPanel(false);
    window_->cpu_action()->trigger();
    EXPECT_EQ(doc().gpu(), PF_GPU_Framework_NONE);
}

}  // namespace

// The two front ends on the one document session: the studio and the
// command line open the same project file and render the same bytes.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "image_io.h"
#include "param_index.h"
#include "studio_fixture.h"

namespace {

class FrontEndsTest : public mvtest::StudioTest {
protected:
    QString Path(const QString &name) { return QDir(dir_.path()).filePath(name); }

    QTemporaryDir dir_;
};

TEST_F(FrontEndsTest, TheStudioAndTheCommandLineRenderOneProjectToTheSameBytes)
{
    ASSERT_TRUE(dir_.isValid());
    QString error;
    // A project with mesh keyframes, a value off its default and a composition.
    ASSERT_TRUE(doc().OpenScene(QStringLiteral(MV_SAMPLE_DIR "/scene.json"), &error)) << error.toStdString();
    doc().SetFloat(mv::kParamDistortionPercentage, 70.0);
    const QString project = Path(QStringLiteral("front_ends.json"));
    ASSERT_TRUE(doc().SaveProject(project, &error)) << error.toStdString();
    // The studio opens it afresh, from another document state.
    ASSERT_TRUE(doc().OpenImage(QStringLiteral(MV_SAMPLE_DIR "/astronaut.png"), &error)) << error.toStdString();
    ASSERT_TRUE(doc().LoadProject(project, &error)) << error.toStdString();

    // A keyframe, frames between keyframes and the last frame.
    for (const A_long frame : {0, 13, 31, 48}) {
        const QString out = Path(QStringLiteral("out_%1").arg(frame));
        QProcess cli;
        cli.start(QStringLiteral(MV_MERIVANE_PATH), {QStringLiteral("render"), project, QStringLiteral("-o"), out,
                                                     QStringLiteral("--frames"), QString::number(frame)});
        ASSERT_TRUE(cli.waitForFinished(120000));
        ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

        mv::headless::Image studio;
        ASSERT_TRUE(doc().RenderFrame(frame, studio, &error)) << error.toStdString();
        mv::headless::Image command_line;
        std::string why;
        const std::string file =
            QDir(out).filePath(QStringLiteral("frame_%1.png").arg(frame, 4, 10, QLatin1Char('0'))).toStdString();
        ASSERT_TRUE(mv::headless::ReadImage(file, studio.depth, command_line, why)) << why;
        ASSERT_EQ(command_line.width, studio.width) << "frame " << frame;
        ASSERT_EQ(command_line.height, studio.height) << "frame " << frame;
        const std::size_t row = static_cast<std::size_t>(studio.width) * studio.PixelSize();
        int differing_rows = 0;
        for (A_long y = 0; y < studio.height; ++y)
            differing_rows += std::memcmp(studio.Row(y), command_line.Row(y), row) != 0;
        EXPECT_EQ(differing_rows, 0) << "frame " << frame;
    }
}

}  // namespace

// File > Export Frames: every frame of the range rendered to a PNG, and a
// cancel, wherever it lands (between frames or inside a file's write),
// leaves only whole frames behind.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "frame_export.h"
#include "frame_image.h"
#include "studio_fixture.h"

namespace {

using mv::studio::ExportFrames;
using mv::studio::ExportOutcome;

class ExportTest : public mvtest::StudioTest {
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        QString error;
        ASSERT_TRUE(doc().OpenScene(QStringLiteral(MV_SAMPLE_DIR "/scene.json"), &error)) << error.toStdString();
    }
};

TEST_F(ExportTest, ACancelAnywhereLeavesOnlyWholeFrames)
{
    constexpr A_long kFirst = 10, kLast = 11;
    std::vector<QImage> expected;
    for (A_long f = kFirst; f <= kLast; ++f) {
        mv::headless::Image frame;
        QString error;
        ASSERT_TRUE(doc().RenderFrame(f, frame, &error)) << error.toStdString();
        expected.push_back(mv::studio::ToQImage(frame));
    }
    // The cancel check answers yes at its Nth question (0: never); the
    // questions come before each frame and during and after each write.
    int asked_in_full = 0;
    for (int cancel_at = 0; cancel_at == 0 || cancel_at <= asked_in_full; ++cancel_at) {
        SCOPED_TRACE("cancel at question " + std::to_string(cancel_at));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        int asked = 0, progress_calls = 0;
        const ExportOutcome outcome = ExportFrames(
            doc(), dir.path(), kFirst, kLast, [&](int, int total) {
                ++progress_calls;
                EXPECT_EQ(total, kLast - kFirst + 1);
            },
            [&]() { return ++asked == cancel_at; });
        if (cancel_at == 0)
            asked_in_full = asked;
        EXPECT_TRUE(outcome.error.isEmpty()) << outcome.error.toStdString();
        EXPECT_EQ(outcome.cancelled, cancel_at != 0);
        EXPECT_GT(progress_calls, 0);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        ASSERT_EQ(files.size(), outcome.written) << files.join(QLatin1Char(' ')).toStdString();
        for (int i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i], mv::studio::ExportFileName(kFirst + i));
            const QImage written = QImage(QDir(dir.path()).filePath(files[i])).convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(written, expected[static_cast<std::size_t>(i)]) << files[i].toStdString();
        }
        if (cancel_at == 0) {
            EXPECT_EQ(outcome.written, kLast - kFirst + 1);
        }
    }
    // More questions than frames: some came while a file was written.
    EXPECT_GT(asked_in_full, kLast - kFirst + 1);
}

}  // namespace

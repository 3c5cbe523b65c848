// File > Export Frames: every frame of the range rendered to a PNG, and a
// cancel, wherever it lands (between frames or inside a file's write),
// leaves only whole frames behind.
#include <QDir>
#include <QFile>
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

// Exporting into the folder the layer's sequence lies in, under the names
// of its files, would replace the images the frames are made from.
TEST_F(ExportTest, FramesAreNeverWrittenOverTheLayersOwnImages)
{
    struct Case {
        int first_number;  // of the sequence's files
        A_long last;       // frames 0 to last are exported
        bool refused;
    };
    const Case cases[] = {{0, 1, true}, {1, 2, true}, {1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE("sequence from " + std::to_string(c.first_number) + ", frames 0-" + std::to_string(c.last));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QImage image(8, 8, QImage::Format_ARGB32);
        std::vector<QByteArray> before;
        for (int n = c.first_number; n < c.first_number + 3; ++n) {
            image.fill(qRgba(40 * n, 90, 200, 255));
            const QString name = dir.filePath(QStringLiteral("frame_%1.png").arg(n, 4, 10, QLatin1Char('0')));
            ASSERT_TRUE(image.save(name));
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            before.push_back(f.readAll());
        }
        QString error;
        ASSERT_TRUE(doc().OpenSequence(dir.filePath(QStringLiteral("frame_####.png")), &error)) << error.toStdString();
        const ExportOutcome outcome = ExportFrames(doc(), dir.path(), 0, c.last, nullptr, [] { return false; });
        EXPECT_EQ(outcome.error.contains(QStringLiteral("would replace the layer's image")), c.refused)
            << outcome.error.toStdString();
        EXPECT_EQ(outcome.written, c.refused ? 0 : static_cast<int>(c.last + 1));
        for (int n = c.first_number; n < c.first_number + 3; ++n) {
            QFile f(dir.filePath(QStringLiteral("frame_%1.png").arg(n, 4, 10, QLatin1Char('0'))));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), before[static_cast<std::size_t>(n - c.first_number)]) << n;
        }
        const int files = static_cast<int>(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size());
        EXPECT_EQ(files, c.refused ? 3 : 4);
    }
}

}  // namespace

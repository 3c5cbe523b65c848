// Pictures of the window written to a file: a name they cannot be written to
// is said and leaves the file that was there, which a failed save truncated.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "picture_file.h"

namespace {

QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(PictureFile, ANameThePictureCannotBeWrittenToKeepsTheFileThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray kept = R"({"layer": "astronaut.png"})";
    struct Case {
        const char *name;
        bool written;
    };
    const Case cases[] = {
        {"scene.json", false}, {"shot", false}, {"nowhere/shot.png", false}, {"folder", false}, {"shot.png", true},
    };
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(qRgba(200, 40, 10, 255));
    picture.setPixel(5, 3, qRgba(1, 2, 3, 255));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    for (const Case &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile existing(path);
        if (!c.written && QString::fromLatin1(c.name).contains(QLatin1Char('.')) &&
            !QString::fromLatin1(c.name).contains(QLatin1Char('/'))) {
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
            existing.write(kept);
            existing.close();
        }
        const QByteArray before = Contents(path);
        QString error;
        EXPECT_EQ(mv::studio::SavePicture(picture, path, &error), c.written) << c.name;
        if (!c.written) {
            EXPECT_TRUE(error.startsWith(path + QStringLiteral(": cannot write"))) << error.toStdString();
            EXPECT_EQ(Contents(path), before) << c.name;
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nowhere")))) << c.name;
        } else {
            const QImage back(path);
            ASSERT_EQ(back.size(), picture.size());
            EXPECT_EQ(back.pixel(5, 3), picture.pixel(5, 3));
            EXPECT_EQ(back.pixel(0, 0), picture.pixel(0, 0));
        }
    }
    // Only the pictures and what was there: no temporaries left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
}

}  // namespace

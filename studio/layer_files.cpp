/*
 * Resolves a layer's source to files and loads their pixels. FindSequence splits a file name or
 * pattern around its number and grows the run of existing files from there; FileAt maps a frame of
 * the layer to one name of that run, or to the single path when there is no sequence.
 * ReadLayerImage then loads one such file as a shared, read-only image. Failures are reported
 * through the result and an optional `error` text.
 */
#include "layer_files.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "image_io.h"

namespace mv {
namespace studio {
namespace {

bool IsFile(const std::string &path)
{
    // With `ec` passed, a failing query returns false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The number in a file name of the pattern's folder, or -1.
long NumberIn(const QString &name, const QString &before, const QString &after)
{
    // Being strictly longer than both parts guarantees a digit between them; with before "aa" and
    // after "a", the name "aa" would otherwise pass both text tests.
    if (name.size() <= before.size() + after.size() || !name.startsWith(before) || !name.endsWith(after))
        return -1;
    const QString digits = name.mid(before.size(), name.size() - before.size() - after.size());
    // Longer runs are refused so that the number fits an int, to which the callers cast it.
    if (digits.size() > 9)
        return -1;
    for (QChar c : digits)
        if (!c.isDigit())
            return -1;
    return digits.toLong();
}

}  // namespace

QString LayerFiles::FileAt(A_long frame) const
{
    if (!sequence)
        return path;
    // Frames count from 0 and are held at both ends: with first 5 and count 3, frame 1 is file 6
    // and frame 9 becomes 2, which is file 7. The clamp needs a count of at least 1, which
    // FindSequence guarantees.
    const A_long f = std::clamp<A_long>(frame, 0, count - 1);
    return QString::fromStdString(pattern.Name(first + static_cast<int>(f)));
}

// `out` is written after the last possible failure, so a caller keeps its previous files when the
// search fails.
bool FindSequence(const QString &path, LayerFiles &out, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    mvtool::SequencePattern pattern;
    // A negative value marks the pattern case, where no particular file was named and the folder
    // is searched for a start.
    long picked = -1;
    if (name.contains(QLatin1Char('#')) || name.contains(QLatin1Char('%'))) {
        const std::string why = mvtool::ParseSequencePattern(name.toStdString(), pattern);
        if (!why.empty())
            return fail(QStringLiteral("%1: %2").arg(path, QString::fromStdString(why)));
    } else {
        // `end` lands just past the last digit of the name and `start` on the first digit of that
        // run: "v2_010.png" gives 6 and 3, so width is 3 and picked is 10.
        int end = static_cast<int>(name.size());
        while (end > 0 && !name[end - 1].isDigit())
            --end;
        int start = end;
        while (start > 0 && name[start - 1].isDigit())
            --start;
        if (start == end || end - start > 9)
            return fail(QStringLiteral("%1: the name holds no frame number").arg(path));
        if (!IsFile(path.toStdString()))
            return fail(QStringLiteral("%1: no such file").arg(path));
        pattern.before = name.left(start).toStdString();
        pattern.after = name.mid(end).toStdString();
        pattern.width = end - start;
        picked = name.mid(start, end - start).toLong();
    }
    const QString before = QString::fromStdString(pattern.before), after = QString::fromStdString(pattern.after);
    // The folder is added after the bare prefix has been copied, because NumberIn compares against
    // entry names without a folder.
    pattern.before = QDir(folder).filePath(before).toStdString();
    if (picked < 0) {
        long lowest = LONG_MAX;
        for (const QString &entry : QDir(folder).entryList(QDir::Files)) {
            const long n = NumberIn(entry, before, after);
            // Entries with a matching prefix and suffix may be padded differently, so the name
            // built from the pattern is tested as well.
            if (n >= 0 && IsFile(pattern.Name(static_cast<int>(n))))
                lowest = std::min(lowest, n);
        }
        // Still at its starting value, so no entry matched.
        if (lowest == LONG_MAX)
            return fail(QStringLiteral("%1: no file of the sequence exists").arg(path));
        picked = lowest;
    }
    long first = picked, last = picked;
    // Numbers do not go below 0, and the first missing file ends the run on either side.
    while (first > 0 && IsFile(pattern.Name(static_cast<int>(first - 1))))
        --first;
    // The upper limit keeps last + 1 within nine digits and within an int.
    while (last < 999999999 && IsFile(pattern.Name(static_cast<int>(last + 1))))
        ++last;
    out.sequence = true;
    out.pattern = pattern;
    // Shown as a pattern with one # for each digit of the width, so 3 gives ###.
    out.path = QString::fromStdString(pattern.before) + QString(pattern.width, QLatin1Char('#')) + after;
    out.first = static_cast<int>(first);
    out.count = static_cast<int>(last - first + 1);
    return true;
}

// Returns null on failure, with the reason in `error` if the caller gave one.
std::shared_ptr<const headless::Image> ReadLayerImage(const QString &path, QString *error)
{
    const std::string p = path.toStdString();
    if (!IsFile(p)) {
        if (error)
            *error = QStringLiteral("%1: no such file").arg(path);
        return nullptr;
    }
    headless::PixelDepth depth = headless::Depth8;
    auto image = std::make_shared<headless::Image>();
    std::string why;
    // The depth is read first because ReadImage needs it. If that fails the second call is
    // skipped, and `why` tells of the step that failed.
    if (!mvtool::ReadImageDepth(p, depth, why) || !mvtool::ReadImage(p, depth, *image, why)) {
        if (error)
            *error = QStringLiteral("%1: cannot read the image: %2").arg(path, QString::fromStdString(why));
        return nullptr;
    }
    return image;
}

}  // namespace studio
}  // namespace mv

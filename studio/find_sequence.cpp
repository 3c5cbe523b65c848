/*
 * Finds the unbroken run of numbered files that a file name or a pattern belongs to. The name is
 * split into the text before the number, the number's width and the text after it; a pattern
 * starts from the lowest number in the folder, a file from its own number. From there the run
 * grows in both directions by testing whether the next name exists. `out` is filled at the end, so
 * a failure leaves it unchanged.
 */
#include "find_sequence.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

namespace mv {
namespace studio {
namespace {

bool IsFile(const std::string &path)
{
    // The error_code overload reports trouble through `ec` instead of throwing, so a path that
    // cannot be examined counts as no file.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The number in a file name of the pattern's folder, or -1.
long NumberIn(const QString &name, const QString &before, const QString &after)
{
    // The length must exceed both parts together, which leaves at least one digit and keeps the
    // prefix and suffix from overlapping in a short name.
    if (name.size() <= before.size() + after.size() || !name.startsWith(before) || !name.endsWith(after))
        return -1;
    const QString digits = name.mid(before.size(), name.size() - before.size() - after.size());
    // Nine digits reach 999999999, which still fits a 32-bit int or long.
    if (digits.size() > 9)
        return -1;
    for (QChar c : digits)
        if (!c.isDigit())
            return -1;
    return digits.toLong();
}

}  // namespace

bool FindSequence(const QString &path, headless::LayerFiles &out, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    headless::SequencePattern pattern;
    // Stays -1 when a pattern is given, which later selects the folder scan; a number taken from a
    // file name is 0 or more.
    long picked = -1;
    if (name.contains(QLatin1Char('#')) || name.contains(QLatin1Char('%'))) {
        const std::string why = headless::ParseSequencePattern(name.toStdString(), pattern);
        if (!why.empty())
            return fail(QStringLiteral("%1: %2").arg(path, QString::fromStdString(why)));
    } else {
        // Scans backwards for the last run of digits: "shot2_0015.png" gives end 10 and start 6,
        // so before is "shot2_", after is ".png", width is 4 and picked is 15.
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
    // These copies keep the bare name parts for matching folder entries, while pattern.before
    // gains the folder so that its names can be tested as full paths.
    const QString before = QString::fromStdString(pattern.before), after = QString::fromStdString(pattern.after);
    pattern.before = QDir(folder).filePath(before).toStdString();
    if (picked < 0) {
        long lowest = LONG_MAX;
        for (const QString &entry : QDir(folder).entryList(QDir::Files)) {
            const long n = NumberIn(entry, before, after);
            // NumberIn accepts any count of digits, so the name the pattern itself makes for `n`
            // must exist too.
            if (n >= 0 && IsFile(pattern.Name(static_cast<int>(n))))
                lowest = std::min(lowest, n);
        }
        if (lowest == LONG_MAX)
            return fail(QStringLiteral("%1: no file of the sequence exists").arg(path));
        picked = lowest;
    }
    long first = picked, last = picked;
    // Stops at the first gap: with files 3, 4 and 6 and 4 picked, first is 3, last is 4 and the
    // count is 2.
    while (first > 0 && IsFile(pattern.Name(static_cast<int>(first - 1))))
        --first;
    while (last < 999999999 && IsFile(pattern.Name(static_cast<int>(last + 1))))
        ++last;
    out.sequence = true;
    out.pattern = pattern;
    out.path = pattern.before + std::string(static_cast<std::size_t>(pattern.width), '#') + pattern.after;
    out.first = static_cast<int>(first);
    out.count = static_cast<int>(last - first + 1);
    return true;
}

}  // namespace studio
}  // namespace mv

#include "frame_export.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "image_io.h"

namespace mv {
namespace studio {
namespace {

// The image writer asks a plain function; it reaches the export's own check.
// Once the answer is yes it stays yes: the writer asks again after it stops
// a write, to remove the unfinished file instead of keeping it.
thread_local const std::function<bool()> *t_cancelled = nullptr;
thread_local bool t_cancel_seen = false;

bool AskCancelled()
{
    if (!t_cancel_seen && t_cancelled && *t_cancelled)
        t_cancel_seen = (*t_cancelled)();
    return t_cancel_seen;
}

// The layer's own file that the export's file for `frame` would replace, or
// empty: exporting into the folder of a sequence named frame_####.png would
// write the frames over the images they are rendered from.
QString LayerFileAt(const QSet<QString> &layer_files, const QString &path)
{
    const QString found = QFileInfo(path).canonicalFilePath();
    return !found.isEmpty() && layer_files.contains(found) ? found : QString();
}

}  // namespace

QString ExportFileName(A_long frame)
{
    return QStringLiteral("frame_%1.png").arg(frame, 4, 10, QLatin1Char('0'));
}

ExportOutcome ExportFrames(Document &document, const QString &folder, A_long first, A_long last,
                           const std::function<void(int done, int total)> &progress,
                           const std::function<bool()> &cancelled)
{
    ExportOutcome outcome;
    const headless::LayerFiles &files = document.layer_files();
    QSet<QString> layer_files;
    for (int k = 0; k < (files.sequence ? files.count : 1); ++k) {
        const QString file = QFileInfo(QString::fromStdString(files.FileAt(k))).canonicalFilePath();
        if (!file.isEmpty())
            layer_files.insert(file);
    }
    for (A_long f = first; f <= last; ++f) {
        const QString path = QDir(folder).filePath(ExportFileName(f));
        const QString replaced = LayerFileAt(layer_files, path);
        if (!replaced.isEmpty()) {
            outcome.error = QStringLiteral("%1: would replace the layer's image %2; export to another folder")
                                .arg(path, replaced);
            return outcome;
        }
    }
    if (!QDir().mkpath(folder)) {
        outcome.error = QStringLiteral("%1: cannot create the folder").arg(folder);
        return outcome;
    }
    const int total = static_cast<int>(last - first + 1);
    t_cancelled = &cancelled;
    t_cancel_seen = false;
    for (A_long f = first; f <= last; ++f) {
        if (progress)
            progress(static_cast<int>(f - first), total);
        if (AskCancelled()) {
            outcome.cancelled = true;
            break;
        }
        headless::Image frame;
        if (!document.RenderFrame(f, frame, &outcome.error))
            break;
        mv::headless::WriteOptions options;
        options.cancelled = AskCancelled;
        std::string why;
        const QString path = QDir(folder).filePath(ExportFileName(f));
        if (!mv::headless::WriteImage(path.toStdString(), frame, options, why)) {
            if (AskCancelled()) {
                outcome.cancelled = true;
            } else {
                outcome.error = QStringLiteral("%1: cannot write: %2").arg(path, QString::fromStdString(why));
            }
            break;
        }
        ++outcome.written;
    }
    t_cancelled = nullptr;
    if (progress && !outcome.cancelled && outcome.error.isEmpty())
        progress(total, total);
    return outcome;
}

}  // namespace studio
}  // namespace mv

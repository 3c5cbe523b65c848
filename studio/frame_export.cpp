#include "frame_export.h"

#include <QDir>

#include "image_io.h"
#include "input_set.h"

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
    // Exporting into the folder of a sequence named frame_####.png would
    // write the frames over the images they are rendered from.
    const headless::LayerFiles &files = document.layer_files();
    headless::InputSet layer_files;
    for (int k = 0; k < (files.sequence ? files.count : 1); ++k)
        layer_files.Add(files.FileAt(k));
    for (A_long f = first; f <= last; ++f) {
        const QString path = QDir(folder).filePath(ExportFileName(f));
        const std::string replaced = layer_files.InputAt(path.toStdString());
        if (!replaced.empty()) {
            outcome.error = QStringLiteral("%1: would replace the layer's image %2; export to another folder")
                                .arg(path, QString::fromStdString(replaced));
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

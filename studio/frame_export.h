// File > Export Frames: the composition's frames rendered at full resolution
// to a folder of PNGs named frame_NNNN.png, as `merivane render` writes them
// (8 bits for an 8-bit layer, else 16). Every file is written under a temporary name and renamed when whole,
// so a cancel or a failure leaves only complete frames.
#pragma once

#include <QString>

#include <functional>

#include "document.h"

namespace mv {
namespace studio {

struct ExportOutcome {
    int written = 0;
    bool cancelled = false;
    QString error;  // empty unless a frame failed
};

// Frames `first` to `last`. `progress(done, total)` is told before each
// frame; `cancelled()` is asked between frames and while a file is written.
ExportOutcome ExportFrames(Document &document, const QString &folder, A_long first, A_long last,
                           const std::function<void(int done, int total)> &progress,
                           const std::function<bool()> &cancelled);

QString ExportFileName(A_long frame);

}  // namespace studio
}  // namespace mv

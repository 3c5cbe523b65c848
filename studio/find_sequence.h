// Finding a numbered image sequence (frame_0001.png, frame_0002.png, ...)
// from one of its files or a pattern, in the folder as Qt lists it.
#pragma once

#include <QString>

#include "layer_files.h"

namespace mv {
namespace studio {

// The sequence that `path` belongs to: either one of its files (the last run
// of digits in the name is the number) or a pattern with one placeholder
// (#### or %04d). The sequence is the unbroken run of numbers around the
// file picked, or from the lowest number present for a pattern.
bool FindSequence(const QString &path, headless::LayerFiles &out, QString *error);

}  // namespace studio
}  // namespace mv

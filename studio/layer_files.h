// The files a layer comes from: one image, or a numbered image sequence
// (frame_0001.png, frame_0002.png, ...) whose frame 0 is its first number.
#pragma once

#include <QString>

#include <memory>

#include "render.h"
#include "scene_file.h"

namespace mv {
namespace studio {

struct LayerFiles {
    QString path;  // the image, or the sequence's pattern (frame_####.png)
    bool sequence = false;
    mvtool::SequencePattern pattern;
    int first = 0;  // the number of frame 0
    int count = 1;  // frames in the sequence

    // The file shown at a frame; past the sequence's ends, its end frames.
    QString FileAt(A_long frame) const;
};

// The sequence that `path` belongs to: either one of its files (the last run
// of digits in the name is the number) or a pattern with one placeholder
// (#### or %04d). The sequence is the unbroken run of numbers around the
// file picked, or from the lowest number present for a pattern.
bool FindSequence(const QString &path, LayerFiles &out, QString *error);

// Reads an image at its own bit depth, for the layer.
std::shared_ptr<const headless::Image> ReadLayerImage(const QString &path, QString *error);

}  // namespace studio
}  // namespace mv

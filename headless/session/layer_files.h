// The files a layer comes from: one image, or a numbered image sequence
// (frame_0001.png, frame_0002.png, ...) whose frame 0 is its first number;
// and the reading of a layer image at its own bit depth.
#pragma once

#include <memory>
#include <string>

#include "image.h"
#include "merivane_sdk.h"
#include "scene_file.h"

namespace mv {
namespace headless {

struct LayerFiles {
    std::string path;  // the image, or the sequence's pattern (frame_####.png)
    bool sequence = false;
    SequencePattern pattern;
    int first = 0;  // the number of frame 0
    int count = 1;  // frames in the sequence

    // The file shown at a frame; past the sequence's ends, its end frames.
    std::string FileAt(A_long frame) const;
};

// Frames of a sequence from its first number on, as long as files exist.
int CountSequenceFrames(const LayerFiles &files);

// Reads an image at its own bit depth (ReadImageDepth), for the layer; null
// with `error` naming the file when it cannot be read.
std::shared_ptr<const Image> ReadLayerImage(const std::string &path, std::string *error);

}  // namespace headless
}  // namespace mv

// The options `merivane render` reads the same way for an image and for a
// scene: depth, GPU, downsampling and the layer pixel budget.
#pragma once

#include <string>

#include "cli_args.h"
#include "cli_session.h"

namespace mvtool {

// --depth 8|16|32.
mv::PixelDepth DepthOf(const std::string &text);
// --gpu opencl|cuda|none (default none).
Gpu GpuOf(const Args &a);
// --downsample N, 1 to 64 (default 1).
int Downsample(const Args &a);
// --max-megapixels M (default kDefaultMaxMegapixels).
double MaxMegapixels(const Args &a);
// The depth to render at: --depth, else the depth of the file `probe`.
// GPU frames are float frames, as the compositing host renders them.
mv::PixelDepth DepthFor(const Args &a, Gpu gpu, const std::string &probe);

}  // namespace mvtool

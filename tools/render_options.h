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

// --compression for files of extension `ext` (png, exr, tif or tiff): a zlib
// level 0 to 9 for PNG, a lossless codec for OpenEXR, nothing for TIFF. The
// defaults favour speed, for previews: level 1 (a quarter of level 6's time,
// files a tenth to a third larger) and piz.
constexpr int kDefaultPngLevel = 1;
extern const char kDefaultExrCodec[];
Compression CompressionFor(const Args &a, const std::string &ext);

// --encoders N: frames a scene render writes on other threads while it
// renders the next (0: each frame is written before the next is rendered).
// The default is one per processor, from 2 to kMaxDefaultEncoders: each
// holds up to two frames, which for 4K float frames is a lot of memory.
constexpr int kMaxDefaultEncoders = 8;
int Encoders(const Args &a);

}  // namespace mvtool

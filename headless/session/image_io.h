// Images in and out of the host's layout (alpha first, straight colour,
// padded rows) through OpenImageIO, with no premultiplication on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace mv {
namespace headless {

// The host's depth for an image file's pixels: float for floating-point
// files, 16 bits for deeper integers, else 8 bits. False with `error` when
// the file cannot be read.
bool ReadImageDepth(const std::string &path, PixelDepth &depth, std::string &error);

// Reads any format OpenImageIO knows into the given depth (16-bit full scale
// is 32768). Grey and RGB images get an opaque alpha.
bool ReadImage(const std::string &path, PixelDepth depth, Image &out, std::string &error);

// Reads an image brought to 1/downsample of its size as the host brings a
// layer to a render resolution (byte for byte what ReadImage then
// Downsample give), decoding a band of rows at a time so the
// whole image is never held. `cancelled`, asked between bands, stops the read
// with the error "cancelled".
bool ReadImageReduced(const std::string &path, PixelDepth depth, int downsample, Image &out, std::string &error,
                      bool (*cancelled)() = nullptr);

// How hard the writer compresses; every choice is lossless. Unset fields
// leave the writer's own default.
struct Compression {
    int png_level = -1;          // zlib level, 0 (stored) to 9 (smallest)
    std::string exr_codec;       // none, rle, zips, zip or piz
};

struct WriteOptions {
    bool exr_half = false;       // EXR channels as half instead of float
    Compression compression;
    int origin_x = 0;            // data window origin where the format has one
    int origin_y = 0;
    // Asked while the pixels are written: true stops the write, removes the
    // temporary file and fails with the error "cancelled".
    bool (*cancelled)() = nullptr;
};

// Writes through a temporary name and renames when complete, so a failure
// never leaves a partial file. The format follows the extension.
bool WriteImage(const std::string &path, const Image &image, const WriteOptions &options,
                std::string &error);

}  // namespace headless
}  // namespace mv

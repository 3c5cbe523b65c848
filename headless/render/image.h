// The headless host's images: layers and render outputs in the host's layout
// (A, R, G, B per pixel, straight colour, padded rows at 8, 16 or 32-bit
// float), and a layer brought to a render resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

// Channel formats, as PF_PixelFormat_ARGB32, _ARGB64 and _ARGB128 store them.
enum PixelDepth : std::int32_t {
    Depth8 = 0,    // 4 x uint8, full scale 255
    Depth16 = 1,   // 4 x uint16, full scale 32768
    Depth32f = 2,  // 4 x float, full scale 1.0
};

inline PF_PixelFormat PixelFormatFor(PixelDepth depth)
{
    return depth == Depth32f ? PF_PixelFormat_ARGB128 : depth == Depth16 ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
}

inline A_long PixelSizeOf(PixelDepth depth) { return depth == Depth8 ? 4 : depth == Depth16 ? 8 : 16; }

struct Image {
    A_long width = 0;
    A_long height = 0;
    PixelDepth depth = Depth8;
    A_long rowbytes = 0;
    // Render pixel of the top-left pixel, relative to the layer's top-left.
    A_long origin_x = 0;
    A_long origin_y = 0;
    std::vector<std::uint8_t> bytes;

    // Zeroed pixels; rows padded by `row_padding` bytes.
    void Allocate(A_long w, A_long h, PixelDepth d, A_long row_padding = 16);
    // Sets the size, depth and row bytes and leaves `bytes` alone.
    void Shape(A_long w, A_long h, PixelDepth d, A_long row_padding = 16);
    // Bytes the shape needs.
    std::size_t ByteCount() const { return static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height); }
    A_long PixelSize() const { return PixelSizeOf(depth); }
    std::uint8_t *Row(A_long y) { return bytes.data() + static_cast<std::size_t>(y) * rowbytes; }
    const std::uint8_t *Row(A_long y) const { return bytes.data() + static_cast<std::size_t>(y) * rowbytes; }
};

// The layer at render resolution as the host hands it to effects: each render
// pixel is the average (in premultiplied colour) of the full-res pixels its
// box covers. Scale 1/1 gives a copy.
Image Downsample(const Image &full, PF_RationalScale x, PF_RationalScale y);

// Downsample a band of rows at a time, for readers that reduce an image as its
// rows arrive and never hold it whole: render row y averages the full-res rows
// [FirstRow(y), EndRow(y)), which ReduceRow takes from `band`, an image of
// full-res rows starting at row `band_first_row`. The result equals
// Downsample's byte for byte.
class LayerReducer {
public:
    LayerReducer(A_long full_width, A_long full_height, PixelDepth depth, PF_RationalScale x, PF_RationalScale y,
                 A_long row_padding = 16);
    A_long FirstRow(A_long out_y) const;
    A_long EndRow(A_long out_y) const;
    void ReduceRow(A_long out_y, const Image &band, A_long band_first_row);
    const Image &result() const { return out_; }
    Image Take() { return std::move(out_); }

private:
    A_long full_width_, full_height_;
    double fx_, fy_;
    Image out_;
};

// Render pixels per full-res pixel: num / den, 1 for a zero denominator.
inline double ScaleOf(const PF_RationalScale &s) { return s.den == 0 ? 1.0 : static_cast<double>(s.num) / s.den; }

}  // namespace headless
}  // namespace mv

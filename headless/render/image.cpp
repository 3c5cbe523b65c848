/*
 * Sizes pixel buffers and shrinks layers to render resolution by averaging boxes of pixels.
 * Downsample passes the whole image to LayerReducer as a single band starting at row 0, so it
 * shares its arithmetic with callers that pass smaller bands. ReduceRow must run for every output
 * row before Take moves the result out.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace mv {
namespace headless {
namespace {

A_long ScaledSize(A_long full, const PF_RationalScale &s)
{
    // Rounds up so that a partly filled last box still gets a pixel: 5 pixels at 1/2 give 3. The
    // small subtraction stops floating-point error from adding a pixel to an exact size.
    return static_cast<A_long>(std::ceil(full * ScaleOf(s) - 1e-9));
}

void ReadPixel(const Image &image, A_long x, A_long y, float out[4])
{
    const std::uint8_t *p = image.Row(y) + static_cast<std::size_t>(x) * image.PixelSize();
    for (int c = 0; c < 4; ++c) {
        if (image.depth == Depth8) {
            out[c] = p[c] / 255.0f;
        } else if (image.depth == Depth16) {
            std::uint16_t v;
            // Copied bytewise because the byte buffer is not typed as 16-bit values.
            std::memcpy(&v, p + 2 * c, 2);
            out[c] = v / 32768.0f;
        } else {
            std::memcpy(&out[c], p + 4 * c, 4);
        }
    }
}

void WritePixel(Image &image, A_long x, A_long y, const float in[4])
{
    std::uint8_t *p = image.Row(y) + static_cast<std::size_t>(x) * image.PixelSize();
    for (int c = 0; c < 4; ++c) {
        if (image.depth == Depth8) {
            // Clamping comes first so that out-of-range values saturate instead of wrapping: 1.2
            // is stored as 255.
            p[c] = static_cast<std::uint8_t>(std::lround(std::min(std::max(in[c], 0.0f), 1.0f) * 255.0f));
        } else if (image.depth == Depth16) {
            const auto v = static_cast<std::uint16_t>(std::lround(std::min(std::max(in[c], 0.0f), 1.0f) * 32768.0f));
            std::memcpy(p + 2 * c, &v, 2);
        } else {
            // Floats are stored unclamped, so values above 1.0 survive.
            std::memcpy(p + 4 * c, &in[c], 4);
        }
    }
}

}  // namespace

void Image::Shape(A_long w, A_long h, PixelDepth d, A_long row_padding)
{
    width = std::max<A_long>(w, 0);
    height = std::max<A_long>(h, 0);
    depth = d;
    // PixelSize reads the depth set just above. A width of 3 at Depth16 with 16 bytes of padding
    // gives 3 * 8 + 16 = 40.
    rowbytes = width * PixelSize() + std::max<A_long>(row_padding, 0);
}

void Image::Allocate(A_long w, A_long h, PixelDepth d, A_long row_padding)
{
    Shape(w, h, d, row_padding);
    bytes.assign(ByteCount(), 0);
}

LayerReducer::LayerReducer(A_long full_width, A_long full_height, PixelDepth depth, PF_RationalScale x,
                           PF_RationalScale y, A_long row_padding)
    : full_width_(full_width), full_height_(full_height), fx_(ScaleOf(x)), fy_(ScaleOf(y))
{
    // The row and column lookups divide by these factors, so a zero numerator is refused here.
    if (!(fx_ > 0.0) || !(fy_ > 0.0))
        throw std::invalid_argument("downsample factors must be positive");
    out_.Allocate(ScaledSize(full_width, x), ScaledSize(full_height, y), depth, row_padding);
}

A_long LayerReducer::FirstRow(A_long out_y) const { return static_cast<A_long>(std::floor(out_y / fy_ + 1e-9)); }

A_long LayerReducer::EndRow(A_long out_y) const
{
    // Covers at least one row when enlarging: at 2/1, row 0 would otherwise be the empty range [0,
    // 0). The outer limit trims the last box: 5 rows at 1/2 give row 2 the range [4, 5).
    return std::min(full_height_, std::max(FirstRow(out_y) + 1, static_cast<A_long>(std::floor((out_y + 1) / fy_ + 1e-9))));
}

void LayerReducer::ReduceRow(A_long out_y, const Image &band, A_long band_first_row)
{
    const A_long y0 = FirstRow(out_y), y1 = EndRow(out_y);
    // ReadPixel does no bounds checks, so the band must be proved to cover the box first.
    if (band.depth != out_.depth || band.width != full_width_ || y0 < band_first_row ||
        y1 > band_first_row + band.height)
        throw std::invalid_argument("the band does not hold the rows of render row " + std::to_string(out_y));
    for (A_long x = 0; x < out_.width; ++x) {
        const A_long x0 = static_cast<A_long>(std::floor(x / fx_ + 1e-9));
        const A_long x1 =
            std::min(full_width_, std::max(x0 + 1, static_cast<A_long>(std::floor((x + 1) / fx_ + 1e-9))));
        double sum[4] = {0, 0, 0, 0};
        for (A_long v = y0; v < y1; ++v) {
            for (A_long u = x0; u < x1; ++u) {
                float p[4];
                ReadPixel(band, u, v - band_first_row, p);
                sum[0] += p[0];
                for (int c = 1; c < 4; ++c)
                    sum[c] += static_cast<double>(p[c]) * p[0];
            }
        }
        const double n = static_cast<double>(x1 - x0) * (y1 - y0);
        float px[4] = {static_cast<float>(sum[0] / n), 0.0f, 0.0f, 0.0f};
        // Colour is divided by the summed alpha, not the pixel count. One opaque pixel with red
        // 1.0 beside a transparent one gives alpha 0.5 and red still 1.0. A fully transparent box
        // gets zero colour, avoiding a division by zero.
        for (int c = 1; c < 4; ++c)
            px[c] = sum[0] > 0.0 ? static_cast<float>(sum[c] / sum[0]) : 0.0f;
        WritePixel(out_, x, out_y, px);
    }
}

Image Downsample(const Image &full, PF_RationalScale sx, PF_RationalScale sy)
{
    // The plain copy also keeps the origin and the colour of transparent pixels, which reduction
    // would reset to zero.
    if (ScaleOf(sx) == 1.0 && ScaleOf(sy) == 1.0)
        return full;
    LayerReducer reducer(full.width, full.height, full.depth, sx, sy, full.rowbytes - full.width * full.PixelSize());
    for (A_long y = 0; y < reducer.result().height; ++y)
        reducer.ReduceRow(y, full, 0);
    return reducer.Take();
}

}  // namespace headless
}  // namespace mv

/*
 * Builds one fixed picture and one fixed displacement field, renders them on the CPU at a
 * requested pixel depth and returns the raw output bytes. The field is serialised to mesh bytes,
 * read back into a table, and the frame is bound to that table before the renderer runs on the
 * filled source buffer. A separate lookup gives each depth its own reference file name. Nothing is
 * kept between calls, so the depth is the only input that varies.
 */
#include "render_case.h"

#include <cstring>
#include <stdexcept>

#include "field_store.h"
#include "field_table.h"
#include "mesh_format.h"
#include "mv_frame.h"

namespace mvtest {
namespace {

constexpr int kWidth = 97;  // odd sizes: partial tiles and uneven bands
constexpr int kHeight = 61;
constexpr float kSpacing = 6.0f;

// Four channels of one, two or four bytes; both float layouts take the last branch.
int PixelBytes(mv::PixelDepth depth) { return depth == mv::Depth8 ? 4 : depth == mv::Depth16 ? 8 : 16; }

// Integer-only content so that building the case itself cannot differ
// between C libraries: gradients, a checker and a partly transparent band.
void Channel(int x, int y, int c, int &value8)
{
    // Adds 60 on alternate cells, each 5 pixels wide and 4 high.
    const int checker = ((x / 5) + (y / 4)) % 2 ? 60 : 0;
    switch (c) {
    case 0: value8 = (y > 20 && y < 31) ? 128 : 255; break;
    // The remainder wraps bright cells and so makes hard edges: at x = 96, y = 0 the gradient
    // gives 255, the checker adds 60, and 315 becomes 59.
    case 1: value8 = (x * 255 / (kWidth - 1) + checker) % 256; break;
    case 2: value8 = (y * 255 / (kHeight - 1) + checker / 2) % 256; break;
    default: value8 = ((x * 7 + y * 13) % 97) * 255 / 96; break;
    }
}

void FillSource(std::vector<std::uint8_t> &bytes, mv::PixelDepth depth)
{
    const int px = PixelBytes(depth);
    bytes.assign(static_cast<std::size_t>(kWidth) * kHeight * px, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                int v = 0;
                Channel(x, y, c, v);
                // Rows are packed without padding, which has to match the row stride given to the
                // renderer.
                std::uint8_t *p = bytes.data() + (static_cast<std::size_t>(y) * kWidth + x) * px;
                if (depth == mv::Depth32fPremultipliedRgba) {
                    // Red, green, blue times alpha, then alpha (channel 0).
                    int alpha = 0;
                    Channel(x, y, 0, alpha);
                    const float a = static_cast<float>(alpha) / 255.0f;
                    const float f = c == 0 ? a : static_cast<float>(v) / 255.0f * a;
                    // Colour channels 1 to 3 move to slots 0 to 2 and alpha goes to slot 3.
                    std::memcpy(p + (c == 0 ? 3 : c - 1) * 4, &f, 4);
                } else if (depth == mv::Depth8) {
                    p[c] = static_cast<std::uint8_t>(v);
                } else if (depth == mv::Depth16) {
                    // Maps 0..255 onto 0..32768, rounding to nearest: 128 gives 16448 and 255
                    // gives exactly 32768.
                    const std::uint16_t w = static_cast<std::uint16_t>((v * 32768 + 127) / 255);
                    std::memcpy(p + c * 2, &w, 2);
                } else {
                    const float f = static_cast<float>(v) / 255.0f;
                    std::memcpy(p + c * 4, &f, 4);
                }
            }
}

// Shifts of a few pixels in a pattern that swirls, squeezes (so the
// footprint takes several samples) and leaves some tiles untouched.
mv::FieldStore PaintedField()
{
    mv::FieldStore store;
    store.spacing = kSpacing;
    for (int j = -2; j < 14; ++j)
        for (int i = -2; i < 15; ++i) {
            // The remainder keeps the sign of its left side, so negative sums go below -5: node
            // (-1, -1) has sum -10, a = -15 and dx = -24.125. The factors are exact binary
            // fractions, which keeps these values free of rounding.
            const int a = (i * 7 + j * 3) % 11 - 5;
            const int b = (i * 5 - j * 4) % 9 - 4;
            const float dx = static_cast<float>(a) * 1.375f + static_cast<float>(j - 6) * 0.5f;
            const float dy = static_cast<float>(b) * 0.875f - static_cast<float>(i - 8) * 0.75f;
            store.SetNode(i, j, dx, dy);
        }
    return store;
}

}  // namespace

std::string ReferenceFileName(mv::PixelDepth depth)
{
    return depth == mv::Depth8    ? "render_8.bin"
           : depth == mv::Depth16 ? "render_16.bin"
           : depth == mv::Depth32f ? "render_32f.bin"
                                   : "render_32f_premultiplied.bin";
}

std::vector<std::uint8_t> RenderReferenceCase(mv::PixelDepth depth)
{
    const std::vector<std::uint8_t> mesh = mv::WriteMesh(PaintedField());
    mv::FieldTable table;
    std::string error;
    // The table's area reaches 32 pixels past the frame on every side.
    if (!mv::BuildFieldTable(mesh.data(), mesh.size(), -32.0, -32.0, kWidth + 32.0, kHeight + 32.0, table, &error))
        throw std::runtime_error("field table: " + error);

    MV_Frame frame{};
    frame.out_w = kWidth;
    frame.out_h = kHeight;
    frame.src_w = kWidth;
    frame.src_h = kHeight;
    frame.ds_x = frame.ds_y = frame.inv_ds_x = frame.inv_ds_y = 1.0f;
    mv::SetFrameTable(frame, table);
    frame.off_x = 1.5f;
    frame.off_y = -2.0f;
    frame.amount = 0.875f;
    frame.edge_mode = MV_EDGE_TRANSPARENT;
    frame.aa_max = 4;
    frame.bicubic = 1;
    frame.alpha_index = MV_ALPHA_FIRST;

    const int px = PixelBytes(depth);
    std::vector<std::uint8_t> src, dst(static_cast<std::size_t>(kWidth) * kHeight * px, 0);
    FillSource(src, depth);
    mv::CpuWorld in{src.data(), static_cast<std::int64_t>(kWidth) * px, kWidth, kHeight, depth};
    mv::CpuWorld out{dst.data(), static_cast<std::int64_t>(kWidth) * px, kWidth, kHeight, depth};
    // A false result throws, so a partly rendered buffer is never returned as a result.
    if (!mv::RenderCpu(frame, table, in, out, {}, 3))
        throw std::runtime_error("the render was stopped");
    return dst;
}

}  // namespace mvtest

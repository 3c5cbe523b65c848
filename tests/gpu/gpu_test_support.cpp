/*
 * Builds the inputs and the expected pictures that the GPU tests share. A test makes a frame, lets
 * PaintedTable paint a displacement field and write the matching table geometry back into that
 * frame, and fills a source with NoiseImage. CpuReference then renders the same frame, table and
 * source on the CPU, converting between the GPU's B, G, R, A order and the alpha-first order it
 * gives the CPU renderer. Scale, offset and output rectangle must be final before PaintedTable
 * runs, because they decide which part of the field is flattened.
 */
#include "gpu_test_support.h"

#include <cmath>

#include "cpu_renderer.h"
#include "field_store.h"
#include "mesh_format.h"

namespace mvgputest {

MV_Frame GpuFrame(int out_x0, int out_y0, int out_w, int out_h, int src_x0, int src_y0, int src_w, int src_h)
{
    // Zeroing leaves the offsets and the fields not set below at 0.
    MV_Frame f{};
    f.out_x0 = out_x0; f.out_y0 = out_y0; f.out_w = out_w; f.out_h = out_h; f.out_pitch = out_w;
    f.src_x0 = src_x0; f.src_y0 = src_y0; f.src_w = src_w; f.src_h = src_h; f.src_pitch = src_w;
    // The scale and its inverse are separate fields, so a caller that changes ds_x or ds_y must
    // update inv_ds_x and inv_ds_y too.
    f.ds_x = f.ds_y = f.inv_ds_x = f.inv_ds_y = 1.0f;
    f.spacing = f.inv_spacing = 1.0f;
    f.amount = 1.0f;
    f.edge_mode = MV_EDGE_TRANSPARENT;
    f.aa_max = 1;
    f.bicubic = 0;
    f.alpha_index = MV_ALPHA_LAST;
    return f;
}

mv::FieldTable PaintedTable(MV_Frame &frame, float spacing, float cx, float cy, float r, float strength)
{
    mv::FieldStore store;
    store.spacing = spacing;
    // Rounds outwards so the node range encloses the disc: spacing 4, cx 15 and r 12 give 3 / 4
    // and 27 / 4, hence nodes 0 to 7.
    const int n0x = static_cast<int>(std::floor((cx - r) / spacing)), n1x = static_cast<int>(std::ceil((cx + r) / spacing));
    const int n0y = static_cast<int>(std::floor((cy - r) / spacing)), n1y = static_cast<int>(std::ceil((cy + r) / spacing));
    // Zero strength skips the loop, which leaves the store empty.
    for (int j = n0y; strength != 0.0f && j <= n1y; ++j)
        for (int i = n0x; i <= n1x; ++i) {
            const float dx = i * spacing - cx, dy = j * spacing - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d >= r)
                continue;
            // The falloff is squared, so the field fades smoothly to zero at the rim. With r 12
            // and strength 0.4, a node 6 pixels out has fall 0.5 and k 0.1.
            const float fall = 1.0f - d / r;
            const float k = strength * fall * fall;
            // Twirl plus an inward pull: squeezed and stretched areas both occur.
            store.SetNode(i, j, -dy * k + dx * k * 0.6f, dx * k + dy * k * 0.6f);
        }
    const std::vector<std::uint8_t> mesh = mv::WriteMesh(store);
    mv::FieldTable table;
    // Converts output pixels to full-res layer pixels. At scale 0.5 without offset, an output from
    // -3 and 69 wide spans -6 to 132.
    const double x0 = frame.out_x0 / static_cast<double>(frame.ds_x) - frame.off_x;
    const double y0 = frame.out_y0 / static_cast<double>(frame.ds_y) - frame.off_y;
    const double x1 = (frame.out_x0 + frame.out_w) / static_cast<double>(frame.ds_x) - frame.off_x;
    const double y1 = (frame.out_y0 + frame.out_h) / static_cast<double>(frame.ds_y) - frame.off_y;
    mv::BuildFieldTable(mesh.data(), mesh.size(), x0, y0, x1, y1, table, nullptr);
    mv::SetFrameTable(frame, table);
    return table;
}

std::vector<float> NoiseImage(int w, int h, int pitch_pixels, std::uint32_t seed)
{
    std::vector<float> img(static_cast<size_t>(pitch_pixels) * static_cast<size_t>(h > 0 ? h : 1) * 4, 0.0f);
    // Xorshift never leaves a zero state; the + 1 keeps seed 0 usable.
    std::uint32_t s = seed * 2654435761u + 1u;
    auto next = [&s]() {
        s ^= s << 13; s ^= s >> 17; s ^= s << 5;
        // Keeps 24 bits, which a float holds exactly, and maps them to 0 through 1 inclusive.
        return static_cast<float>(s & 0xffffff) / 16777215.0f;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float *p = &img[(static_cast<size_t>(y) * pitch_pixels + x) * 4];
            // Transparent 7 x 5 blocks come first, then opaque diagonals, then random alpha: (0,
            // 0) gets 0, (9, 0) gets 1 and (7, 0) a random value.
            const float a = ((x / 7 + y / 5) % 5 == 0) ? 0.0f : ((x + y) % 3 == 0 ? 1.0f : next());
            p[0] = next(); p[1] = next(); p[2] = next(); p[3] = a;
        }
    return img;
}

void StretchChannels(std::vector<float> &image)
{
    for (float &v : image)
        v = 3.0f * v - 0.5f;
}

std::vector<float> CpuReference(const MV_Frame &gpu_frame, const mv::FieldTable &table,
                                const std::vector<float> &src_bgra, int src_w, int src_h, int src_pitch_pixels)
{
    // At least one pixel is allocated, so the pointer handed to the renderer is valid even without
    // input.
    std::vector<float> argb(static_cast<size_t>(src_w > 0 ? src_w : 1) * static_cast<size_t>(src_h > 0 ? src_h : 1) * 4, 0.0f);
    for (int y = 0; y < src_h; ++y)
        for (int x = 0; x < src_w; ++x) {
            const float *p = &src_bgra[(static_cast<size_t>(y) * src_pitch_pixels + x) * 4];
            float *q = &argb[(static_cast<size_t>(y) * src_w + x) * 4];
            // Reverses the channels and packs the rows, dropping any pitch padding.
            q[0] = p[3]; q[1] = p[2]; q[2] = p[1]; q[3] = p[0];
        }
    MV_Frame f = gpu_frame;
    f.alpha_index = MV_ALPHA_FIRST;
    std::vector<float> out(static_cast<size_t>(f.out_w) * static_cast<size_t>(f.out_h) * 4, 0.0f);
    mv::CpuWorld in{argb.data(), static_cast<std::int64_t>(src_w) * 16, src_w, src_h, mv::Depth32f};
    mv::CpuWorld dst{out.data(), static_cast<std::int64_t>(f.out_w) * 16, f.out_w, f.out_h, mv::Depth32f};
    mv::RenderCpu(f, table, in, dst, nullptr, 1);
    for (size_t i = 0; i < out.size(); i += 4) {
        // Swapping the outer and the inner pair turns A, R, G, B back into B, G, R, A.
        std::swap(out[i], out[i + 3]);
        std::swap(out[i + 1], out[i + 2]);
    }
    return out;
}

}  // namespace mvgputest

/*
 * Provides the neutral starting point of the render tests: a frame at scale 1 whose unnamed fields
 * are zero, and images that own their bytes and expose them through world.
 */
#include "render_fixtures.h"

namespace mvtest {

MV_Frame IdentityFrame(int w, int h)
{
    MV_Frame F{};
    F.out_w = w;
    F.out_h = h;
    F.src_w = w;
    F.src_h = h;
    F.ds_x = F.ds_y = F.inv_ds_x = F.inv_ds_y = 1.0f;
    F.spacing = F.inv_spacing = 1.0f;
    F.amount = 1.0f;
    F.edge_mode = MV_EDGE_TRANSPARENT;
    F.aa_max = 4;
    F.bicubic = 1;
    F.alpha_index = MV_ALPHA_FIRST;
    return F;
}

Image::Image(int w, int h, mv::PixelDepth depth, int pad_bytes)
{
    int px = depth == mv::Depth8 ? 4 : depth == mv::Depth16 ? 8 : 16;
    world.rowbytes = static_cast<std::int64_t>(w) * px + pad_bytes;
    world.width = w;
    world.height = h;
    world.depth = depth;
    // The fixed fill makes padding and unwritten pixels identical in equally shaped images, so
    // whole buffers can be compared.
    bytes.assign(static_cast<size_t>(world.rowbytes * h), 0xCD);
    world.data = bytes.data();
}

void FillNoise(Image &img, std::uint32_t seed)
{
    std::uint32_t s = seed;
    for (int y = 0; y < img.world.height; ++y)
        for (int x = 0; x < img.world.width; ++x) {
            std::uint8_t *p = img.Pixel<std::uint8_t>(x, y);
            for (int c = 0; c < 4; ++c) {
                s = s * 1664525u + 1013904223u;
                // Takes the top byte because the low bits of such a generator repeat after short
                // cycles.
                p[c] = static_cast<std::uint8_t>(s >> 24);
            }
        }
}

}  // namespace mvtest

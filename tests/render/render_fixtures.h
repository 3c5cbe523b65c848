// Small hand-built frames, tables and images for the render tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cpu_renderer.h"
#include "field_table.h"
#include "mv_frame.h"

namespace mvtest {

// A frame with identical output and input rectangles at full resolution,
// no field, bicubic, antialiasing Normal, transparent edges.
MV_Frame IdentityFrame(int w, int h);

// A table holding the tiles given as (ti, tj), each filled by fn(i, j, &dx, &dy)
// for its global node indices; the frame's table geometry is set to match.
template <class Fn>
mv::FieldTable MakeTable(MV_Frame &F, float spacing, std::vector<std::pair<int, int>> tiles, Fn fn)
{
    mv::FieldTable t;
    int x0 = tiles[0].first, y0 = tiles[0].second, x1 = x0, y1 = y0;
    for (auto &k : tiles) {
        x0 = std::min(x0, k.first); x1 = std::max(x1, k.first);
        y0 = std::min(y0, k.second); y1 = std::max(y1, k.second);
    }
    t.tab_x0 = x0; t.tab_y0 = y0; t.tab_w = x1 - x0 + 1; t.tab_h = y1 - y0 + 1;
    t.spacing = spacing;
    t.tab.assign(static_cast<size_t>(t.tab_w * t.tab_h), -1);
    t.pool.assign(tiles.size() * MV_TILE_FLOATS, 0.0f);
    for (size_t k = 0; k < tiles.size(); ++k) {
        int ti = tiles[k].first, tj = tiles[k].second;
        t.tab[static_cast<size_t>((tj - y0) * t.tab_w + (ti - x0))] = static_cast<int>(k);
        for (int ly = 0; ly < MV_TILE; ++ly)
            for (int lx = 0; lx < MV_TILE; ++lx) {
                float *v = &t.pool[k * MV_TILE_FLOATS + static_cast<size_t>((ly * MV_TILE + lx) * 2)];
                fn(ti * MV_TILE + lx, tj * MV_TILE + ly, v[0], v[1]);
            }
    }
    mv::SetFrameTable(F, t);
    return t;
}

// Alpha-first image storage of any depth with padded rows.
struct Image {
    std::vector<std::uint8_t> bytes;
    mv::CpuWorld world;
    Image(int w, int h, mv::PixelDepth depth, int pad_bytes = 12);
    template <class T>
    T *Pixel(int x, int y)
    {
        return reinterpret_cast<T *>(bytes.data() + y * world.rowbytes) + x * 4;
    }
};

// Pseudo-random straight-alpha 8-bit content, alpha included.
void FillNoise(Image &img, std::uint32_t seed);

}  // namespace mvtest

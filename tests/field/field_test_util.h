// Raw mesh bytes for tests that need headers and records the writer would
// never produce.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "field_store.h"
#include "mesh_format.h"

namespace mvtest {

struct RawHeader {
    char magic[4] = {'M', 'V', 'D', 'M'};
    std::uint16_t version = 1;
    std::uint16_t header_size = 64;
    float spacing = 2.0f;
    std::uint32_t tile_count = 0;
    float max_shift = 0.0f;
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

struct RawTile {
    std::int32_t ti = 0, tj = 0;
    std::vector<float> nodes = std::vector<float>(MV_TILE_FLOATS, 0.0f);
};

inline void Put(std::vector<std::uint8_t> &b, std::size_t at, const void *v, std::size_t n)
{
    const std::uint8_t *p = static_cast<const std::uint8_t *>(v);
    for (std::size_t k = 0; k < n; ++k)
        b[at + k] = p[k];  // tests run on little-endian hosts only
}

inline std::vector<std::uint8_t> RawMesh(const RawHeader &h, const std::vector<RawTile> &tiles)
{
    std::vector<std::uint8_t> b(64 + 2056 * tiles.size(), 0);
    Put(b, 0, h.magic, 4);
    Put(b, 4, &h.version, 2);
    Put(b, 6, &h.header_size, 2);
    Put(b, 8, &h.spacing, 4);
    Put(b, 12, &h.tile_count, 4);
    Put(b, 16, &h.max_shift, 4);
    Put(b, 20, &h.x0, 4);
    Put(b, 24, &h.y0, 4);
    Put(b, 28, &h.x1, 4);
    Put(b, 32, &h.y1, 4);
    for (std::size_t n = 0; n < tiles.size(); ++n) {
        std::size_t at = 64 + 2056 * n;
        Put(b, at, &tiles[n].ti, 4);
        Put(b, at + 4, &tiles[n].tj, 4);
        Put(b, at + 8, tiles[n].nodes.data(), 2048);
    }
    return b;
}

// One-tile mesh with tight bounds around (ti, tj).
inline std::vector<std::uint8_t> OneTileMesh(std::int32_t ti, std::int32_t tj, float spacing,
                                             const std::vector<float> &nodes)
{
    RawHeader h;
    h.spacing = spacing;
    h.tile_count = 1;
    h.x0 = h.x1 = ti;
    h.y0 = h.y1 = tj;
    RawTile t;
    t.ti = ti;
    t.tj = tj;
    t.nodes = nodes;
    return RawMesh(h, {t});
}

// Every node of every tile in the rectangle set to a deterministic,
// position-dependent value, so misplaced nodes show.
inline void FillTiles(mv::FieldStore &s, std::int32_t tx0, std::int32_t ty0, std::int32_t tx1, std::int32_t ty1)
{
    for (std::int32_t j = ty0 * 16; j < (ty1 + 1) * 16; ++j)
        for (std::int32_t i = tx0 * 16; i < (tx1 + 1) * 16; ++i)
            s.SetNode(i, j, 0.37f * static_cast<float>(i) - 0.11f * static_cast<float>(j % 7),
                      0.05f * static_cast<float>(j) + static_cast<float>((i * 13 + j * 7) % 5));
}

}  // namespace mvtest

#include "field_table.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "field_eval.h"
#include "field_store.h"
#include "mesh_bytes.h"
#include "mesh_format.h"

namespace mv {

using namespace mesh_bytes;

namespace {

// A dense table larger than this is refused as an allocation failure. Real
// layers stay far below it (30000 pixels at spacing 1 is under 4M cells);
// only a damaged or hostile mesh scattering a few tiles far apart gets here.
constexpr std::uint64_t kMaxTableCells = std::uint64_t(1) << 26;

// Keeps NaN as NaN so that the emptiness test below rejects it.
double ClampGrid(double v)
{
    return v < -1e8 ? -1e8 : (v > 1e8 ? 1e8 : v);
}

}  // namespace

void FieldTable::Reset()
{
    tab.clear();
    pool.clear();
    tab_x0 = tab_y0 = tab_w = tab_h = 0;
    spacing = 1.0f;
}

void SetFrameTable(MV_Frame &frame, const FieldTable &table)
{
    const bool has_cells = table.tab_w > 0 && table.tab_h > 0;
    frame.tab_x0 = table.tab_x0;
    frame.tab_y0 = table.tab_y0;
    frame.tab_w = has_cells ? table.tab_w : 0;
    frame.tab_h = has_cells ? table.tab_h : 0;
    frame.spacing = table.spacing > 0.0f ? table.spacing : 1.0f;
    frame.inv_spacing = 1.0f / frame.spacing;
}

bool EvaluateTableU(const FieldTable &table, const FieldStore &store, float x, float y, float &ux, float &uy)
{
    ux = 0.0f;
    uy = 0.0f;
    if (store.tiles.empty() && table.pool.empty())
        return false;
    auto find = [&](TileKey key) -> const float * {
        const std::int64_t c = static_cast<std::int64_t>(TileKeyX(key)) - table.tab_x0;
        const std::int64_t r = static_cast<std::int64_t>(TileKeyY(key)) - table.tab_y0;
        if (c < 0 || r < 0 || c >= table.tab_w || r >= table.tab_h)
            return store.FindTile(key);
        const std::int32_t slot = table.tab[static_cast<std::size_t>(r * table.tab_w + c)];
        return slot < 0 ? nullptr : table.pool.data() + static_cast<std::size_t>(slot) * MV_TILE_FLOATS;
    };
    const FieldSample s = field_eval::Evaluate(store.spacing, find, x, y);
    if (!s.has)
        return false;
    ux = s.u[0];
    uy = s.u[1];
    return true;
}

bool BuildFieldTable(const void *blob, std::size_t size, double x0, double y0, double x1, double y1,
                     FieldTable &table, std::string *error)
{
    table.Reset();
    MeshInfo info;
    if (!ReadMeshHeader(blob, size, info, error))
        return false;
    if (info.tile_count == 0)
        return true;
    table.spacing = info.spacing;
    if (!(info.spacing > 0.0f))
        return true;

    double s = info.spacing;
    double hx = ClampGrid(x0 / s), hy = ClampGrid(y0 / s);
    double gx = ClampGrid(x1 / s), gy = ClampGrid(y1 / s);
    if (!(hx <= gx && hy <= gy))
        return true;

    std::int32_t lo_x = (static_cast<std::int32_t>(std::floor(hx)) - 1) >> MV_TILE_SHIFT;
    std::int32_t lo_y = (static_cast<std::int32_t>(std::floor(hy)) - 1) >> MV_TILE_SHIFT;
    std::int32_t hi_x = (static_cast<std::int32_t>(std::floor(gx)) + 2) >> MV_TILE_SHIFT;
    std::int32_t hi_y = (static_cast<std::int32_t>(std::floor(gy)) + 2) >> MV_TILE_SHIFT;
    lo_x = std::max(lo_x, info.x0);
    lo_y = std::max(lo_y, info.y0);
    hi_x = std::min(hi_x, info.x1);
    hi_y = std::min(hi_y, info.y1);
    if (hi_x < lo_x || hi_y < lo_y)
        return true;

    // One pass over the keys: collect the reachable tiles and the box they
    // actually occupy. The header's bounds are only a claim; sizing the table
    // by them would let a damaged header demand an absurd allocation.
    const std::uint8_t *recs = static_cast<const std::uint8_t *>(blob) + kMeshHeaderSize;
    std::vector<std::uint32_t> picked;
    std::int32_t bx0 = hi_x, by0 = hi_y, bx1 = lo_x, by1 = lo_y;
    for (std::uint32_t n = 0; n < info.tile_count; ++n) {
        const std::uint8_t *rec = recs + static_cast<std::size_t>(n) * kMeshTileRecordSize;
        std::int32_t ti = GetI32(rec), tj = GetI32(rec + 4);
        if (ti < lo_x || ti > hi_x || tj < lo_y || tj > hi_y)
            continue;
        picked.push_back(n);
        bx0 = std::min(bx0, ti);
        bx1 = std::max(bx1, ti);
        by0 = std::min(by0, tj);
        by1 = std::max(by1, tj);
    }
    if (picked.empty())
        return true;

    std::uint64_t w = static_cast<std::uint64_t>(static_cast<std::int64_t>(bx1) - bx0 + 1);
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::int64_t>(by1) - by0 + 1);
    if (w > kMaxTableCells || h > kMaxTableCells || w * h > kMaxTableCells)
        throw std::bad_alloc();

    // A failed allocation must not leave arrays that disagree with the size.
    try {
        table.tab.assign(static_cast<std::size_t>(w * h), -1);
        table.pool.assign(picked.size() * MV_TILE_FLOATS, 0.0f);
    } catch (...) {
        table.Reset();
        throw;
    }
    table.tab_x0 = bx0;
    table.tab_y0 = by0;
    table.tab_w = static_cast<std::int32_t>(w);
    table.tab_h = static_cast<std::int32_t>(h);

    for (std::size_t k = 0; k < picked.size(); ++k) {
        const std::uint8_t *rec = recs + static_cast<std::size_t>(picked[k]) * kMeshTileRecordSize;
        std::int64_t cx = static_cast<std::int64_t>(GetI32(rec)) - bx0;
        std::int64_t cy = static_cast<std::int64_t>(GetI32(rec + 4)) - by0;
        std::int32_t &cell = table.tab[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)];
        if (cell >= 0)
            continue;
        cell = static_cast<std::int32_t>(k);
        LoadTileSanitized(rec + 8, table.pool.data() + k * MV_TILE_FLOATS);
    }
    return true;
}

}  // namespace mv

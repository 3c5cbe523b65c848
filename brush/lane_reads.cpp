/*
 * Serves batches of displacement reads from a private copy of a dab's tiles. Plan lays out the
 * tile table and the bounds of the grid points it fully covers, CopyRows fills in the tile values,
 * and Read runs the batch kernel, then redoes the points outside those bounds one by one. Ready()
 * looks at frame_ alone, so it turns true at Plan, before any row is copied.
 */
#include "lane_reads.h"

#include <cstring>

namespace mv {

LaneReads::LaneReads() : evaluate_(FieldULanes()) {}

bool LaneReads::Prepare(const FieldWindow &window, std::size_t max_tiles)
{
    if (!Plan(window, max_tiles))
        return false;
    CopyRows(window, 0, Rows());
    return true;
}

void LaneReads::Reserve(std::size_t tiles)
{
    // Filled now rather than in the first dab: a pool's first use touches
    // every page of it.
    if (table_.pool.size() < tiles * MV_TILE_FLOATS)
        table_.pool.resize(tiles * MV_TILE_FLOATS);
    table_.tab.reserve(tiles);
}

bool LaneReads::Plan(const FieldWindow &window, std::size_t max_tiles)
{
    // Clearing first keeps Ready() false when planning fails, so Read goes to the store instead of
    // a stale copy.
    Clear();
    if (!window.PlanTable(table_, max_tiles))
        return false;
    SetFrameTable(frame_, table_);
    // The support of grid point g is nodes floor(g) - 1 .. floor(g) + 2.
    lo_x_ = static_cast<double>(table_.tab_x0) * MV_TILE + 1.0;
    // With E the first node past the copy, floor(g) + 2 <= E - 1 gives g < E - 2. At the low end,
    // a copy starting at node 0 has lo 1, since g = 0.5 would need node -1.
    hi_x_ = (static_cast<double>(table_.tab_x0) + table_.tab_w) * MV_TILE - 2.0;
    lo_y_ = static_cast<double>(table_.tab_y0) * MV_TILE + 1.0;
    hi_y_ = (static_cast<double>(table_.tab_y0) + table_.tab_h) * MV_TILE - 2.0;
    return true;
}

void LaneReads::CopyRows(const FieldWindow &window, std::int32_t r0, std::int32_t r1)
{
    window.CopyTableRows(table_, r0, r1);
}

void LaneReads::PutBack(FieldStore &store) const
{
    for (std::int32_t r = 0; r < table_.tab_h; ++r)
        for (std::int32_t c = 0; c < table_.tab_w; ++c) {
            // A negative slot has no tile in the pool, so nothing is written back there.
            const std::int32_t slot = table_.tab[static_cast<std::size_t>(r) * table_.tab_w + c];
            float *tile = slot < 0 ? nullptr : store.FindTile(MakeTileKey(table_.tab_x0 + c, table_.tab_y0 + r));
            if (tile)
                std::memcpy(tile, table_.pool.data() + static_cast<std::size_t>(slot) * MV_TILE_FLOATS,
                            sizeof(float) * MV_TILE_FLOATS);
        }
}

void LaneReads::Read(const FieldStore &store, int count, const float *x, const float *y, float *ux,
                     float *uy) const
{
    if (!Ready()) {
        for (int k = 0; k < count; ++k) {
            const FieldSample s = store.Evaluate(x[k], y[k]);
            ux[k] = s.has ? s.u[0] : 0.0f;
            uy[k] = s.has ? s.u[1] : 0.0f;
        }
        return;
    }
    // The whole batch goes through the kernel; results for points outside the bounds are
    // overwritten below.
    evaluate_(frame_, table_.tab.data(), table_.pool.data(), count, x, y, ux, uy);
    const float inv = frame_.inv_spacing;
    for (int k = 0; k < count; ++k) {
        // The grid point as the kernel computes it; NaN fails every test.
        const double gx = static_cast<double>(x[k] * inv), gy = static_cast<double>(y[k] * inv);
        if (!(gx >= lo_x_ && gx < hi_x_ && gy >= lo_y_ && gy < hi_y_))
            EvaluateTableU(table_, store, x[k], y[k], ux[k], uy[k]);
    }
}

}  // namespace mv

/*
 * Keeps a displacement field as a sparse map of square tiles, where an absent tile reads as zero,
 * and evaluates it between nodes. FieldWindow borrows the tile pointers of a rectangle so that
 * reads inside it skip the map, and falls back to the store elsewhere with the same result. It
 * owns no tiles, so it must be gathered again once tiles are added or erased. PlanTable and then
 * CopyTableRows flatten a gathered window into one contiguous table.
 */
#include "field_store.h"
#include "field_eval.h"
#include "field_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mv {

namespace {

FieldStore::Tile NewTile()
{
    // The empty parentheses zero the floats; nodes that SetNode has not reached must read as no
    // displacement.
    return FieldStore::Tile(new float[MV_TILE_FLOATS]());
}

// Compares decoded signed coordinates, row first, so tile (5, -1) comes before (0, 0).
bool SignedRowMajorLess(TileKey a, TileKey b)
{
    std::int32_t ay = TileKeyY(a), by = TileKeyY(b);
    if (ay != by)
        return ay < by;
    return TileKeyX(a) < TileKeyX(b);
}

}  // namespace

FieldStore::FieldStore()
{
    tiles.max_load_factor(1.0f);
}

FieldStore::FieldStore(const FieldStore &other) : spacing(other.spacing)
{
    tiles.max_load_factor(1.0f);
    tiles.reserve(other.tiles.size());
    for (const auto &kv : other.tiles) {
        // Each tile gets a buffer of its own, so the copies never share edits. It needs no zeroing
        // because the copy fills it whole.
        Tile t(new float[MV_TILE_FLOATS]);
        std::memcpy(t.get(), kv.second.get(), sizeof(float) * MV_TILE_FLOATS);
        tiles.emplace(kv.first, std::move(t));
    }
}

FieldStore &FieldStore::operator=(const FieldStore &other)
{
    if (this != &other) {
        // Copying first leaves the target untouched if an allocation throws. The step after it
        // relies on move assignment; without one it would call this operator again without end.
        FieldStore copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void FieldStore::Clear()
{
    tiles.clear();
}

const float *FieldStore::FindTile(TileKey key) const
{
    auto it = tiles.find(key);
    // The pointer survives growth of the map, since the floats are a separate allocation, but not
    // the erasing of its tile.
    return it == tiles.end() ? nullptr : it->second.get();
}

float *FieldStore::FindTile(TileKey key)
{
    auto it = tiles.find(key);
    return it == tiles.end() ? nullptr : it->second.get();
}

// Creates a missing tile, so use FindTile where a read must not grow the store.
float *FieldStore::TileFor(TileKey key)
{
    auto it = tiles.find(key);
    if (it != tiles.end())
        return it->second.get();
    return tiles.emplace(key, NewTile()).first->second.get();
}

void FieldStore::NodeAt(std::int32_t i, std::int32_t j, float &dx, float &dy) const
{
    // The shift rounds down for negative nodes too, so node -1 belongs to tile -1 and not to tile
    // 0.
    const float *t = FindTile(MakeTileKey(i >> MV_TILE_SHIFT, j >> MV_TILE_SHIFT));
    if (!t) {
        dx = 0.0f;
        dy = 0.0f;
        return;
    }
    int k = NodeIndexInTile(i, j);
    dx = t[k];
    dy = t[k + 1];
}

void FieldStore::SetNode(std::int32_t i, std::int32_t j, float dx, float dy)
{
    // Writing zeros also creates the tile; Prune can drop it later.
    float *t = TileFor(MakeTileKey(i >> MV_TILE_SHIFT, j >> MV_TILE_SHIFT));
    int k = NodeIndexInTile(i, j);
    t[k] = SanitizeNodeValue(dx);
    t[k + 1] = SanitizeNodeValue(dy);
}

FieldSample FieldStore::Evaluate(float x, float y) const
{
    if (tiles.empty())
        return FieldSample();
    // The result has no sample when none of the tiles under the 4 x 4 support exists, or when a
    // grid coordinate is out of range.
    return field_eval::Evaluate(spacing, [this](TileKey k) { return FindTile(k); }, x, y);
}

void FieldStore::Prune(float threshold)
{
    // Squared lengths are compared to save the roots. With threshold 0.5 the limit is 0.25: a node
    // (0.4, 0.4) gives 0.32 and keeps its whole tile, while (0.3, 0.3) gives 0.18 and does not.
    float limit = threshold * threshold;
    for (auto it = tiles.begin(); it != tiles.end();) {
        const float *t = it->second.get();
        bool keep = false;
        for (int k = 0; k < MV_TILE_FLOATS; k += 2) {
            if (t[k] * t[k] + t[k + 1] * t[k + 1] > limit) {
                keep = true;
                break;
            }
        }
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = keep ? std::next(it) : tiles.erase(it);
    }
}

// Measures nodes only. Catmull-Rom interpolation can overshoot, so a point between nodes may move
// further than this.
float FieldStore::MaxShift() const
{
    float best = 0.0f;
    for (const auto &kv : tiles) {
        const float *t = kv.second.get();
        for (int k = 0; k < MV_TILE_FLOATS; k += 2) {
            float l = t[k] * t[k] + t[k + 1] * t[k + 1];
            if (l > best)
                best = l;
        }
    }
    return std::sqrt(best);
}

TileBoundsRect FieldStore::TileBounds() const
{
    // Both ends are inclusive: a single tile gives x0 equal to x1. An empty store returns the
    // rectangle's defaults, which say nothing about tiles.
    TileBoundsRect r;
    bool first = true;
    for (const auto &kv : tiles) {
        std::int32_t x = TileKeyX(kv.first), y = TileKeyY(kv.first);
        if (first) {
            r.x0 = r.x1 = x;
            r.y0 = r.y1 = y;
            first = false;
            continue;
        }
        r.x0 = std::min(r.x0, x);
        r.x1 = std::max(r.x1, x);
        r.y0 = std::min(r.y0, y);
        r.y1 = std::max(r.y1, y);
    }
    return r;
}

std::vector<TileKey> FieldStore::SortedKeys() const
{
    std::vector<TileKey> keys;
    keys.reserve(tiles.size());
    for (const auto &kv : tiles)
        keys.push_back(kv.first);
    // The map's iteration order is unspecified; sorting gives equal tile sets equal key lists.
    std::sort(keys.begin(), keys.end(), SignedRowMajorLess);
    return keys;
}

// Solves q = p - a * u(q - o) by damped fixed-point steps, starting at p. With a constant a * u of
// 10 and p at 100, x goes 100, 93, 90.9, 90.27 towards 90. If twelve steps don't settle it, the
// last point stands.
void FieldStore::FindDisplayPoint(float a, float ox, float oy, float px, float py, float &x, float &y) const
{
    x = px;
    y = py;
    if (a == 0.0f || tiles.empty())
        return;
    for (int iter = 0; iter < 12; ++iter) {
        FieldSample s = Evaluate(x - ox, y - oy);
        float ux = s.has ? s.u[0] : 0.0f;
        float uy = s.has ? s.u[1] : 0.0f;
        float gx = px - a * ux;
        float gy = py - a * uy;
        // Leaves x and y at the last finite point.
        if (!std::isfinite(gx) || !std::isfinite(gy))
            return;
        float dx = gx - x;
        float dy = gy - y;
        x += 0.7f * dx;
        y += 0.7f * dy;
        // Tests the undamped step, under 0.01 in length, after the move has been applied.
        if (dx * dx + dy * dy < 1e-4f)
            return;
    }
}

// A zero width and height make every bounds test fail, so all reads go to the store.
void FieldWindow::Reset(const FieldStore &store)
{
    store_ = &store;
    width_ = 0;
    height_ = 0;
}

void FieldWindow::Gather(const FieldStore &store, std::int32_t ti0, std::int32_t tj0, std::int32_t ti1,
                         std::int32_t tj1)
{
    Reset(store);
    // 64-bit arithmetic keeps the extent of far-apart tile indices from overflowing.
    const std::int64_t w = static_cast<std::int64_t>(ti1) - ti0 + 1;
    const std::int64_t h = static_cast<std::int64_t>(tj1) - tj0 + 1;
    // Dividing the limit by the width tests the product without forming it, and the earlier checks
    // rule out a zero divisor. A refused window stays reset: reads give the same values, only
    // through the map.
    if (store.tiles.empty() || w <= 0 || h <= 0 || w > kMaxCells || h > kMaxCells / w)
        return;
    cells_.resize(static_cast<std::size_t>(w * h));
    const float **cell = cells_.data();
    // Row by row, matching the row * width_ + column indexing of the readers.
    for (std::int64_t r = 0; r < h; ++r)
        for (std::int64_t c = 0; c < w; ++c)
            *cell++ = store.FindTile(
                MakeTileKey(static_cast<std::int32_t>(ti0 + c), static_cast<std::int32_t>(tj0 + r)));
    ti0_ = ti0;
    tj0_ = tj0;
    width_ = static_cast<std::uint32_t>(w);
    height_ = static_cast<std::uint32_t>(h);
}

FieldSample FieldWindow::Evaluate(float x, float y) const
{
    const FieldStore &store = *store_;
    if (store.tiles.empty() || !(store.spacing > 0.0f))
        return FieldSample();
    const float inv = 1.0f / store.spacing;
    const field_eval::Axis ax = field_eval::PrepareAxis(x * inv);
    const field_eval::Axis ay = field_eval::PrepareAxis(y * inv);
    if (!ax.ok || !ay.ok)
        return FieldSample();
    // Offsets into the window, wrapping below its origin so that one
    // unsigned comparison rejects both sides.
    const std::uint32_t ca = static_cast<std::uint32_t>(ax.n0 >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(ti0_);
    const std::uint32_t cb = static_cast<std::uint32_t>((ax.n0 + 3) >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(ti0_);
    const std::uint32_t ra = static_cast<std::uint32_t>(ay.n0 >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(tj0_);
    const std::uint32_t rb = static_cast<std::uint32_t>((ay.n0 + 3) >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(tj0_);
    // With ti0_ at -2 and a width of 3, tile -3 wraps to 4294967295 and is rejected. A single
    // corner outside sends the whole sample through the store.
    if (ca >= width_ || cb >= width_ || ra >= height_ || rb >= height_)
        return field_eval::Combine(ax, ay, inv, [&store](TileKey k) { return store.FindTile(k); });
    const float *const *top = cells_.data() + static_cast<std::size_t>(ra) * width_;
    const float *const *bottom = cells_.data() + static_cast<std::size_t>(rb) * width_;
    const float *t00 = top[ca];
    // Neighbours count only when the support crosses a tile edge; otherwise the pointer stays
    // null, as CombineTiles expects.
    const float *t10 = cb != ca ? top[cb] : nullptr;
    const float *t01 = rb != ra ? bottom[ca] : nullptr;
    const float *t11 = (cb != ca && rb != ra) ? bottom[cb] : nullptr;
    // Must come before CombineTiles, which marks its result as present even when all tiles are
    // null.
    if (!t00 && !t10 && !t01 && !t11)
        return FieldSample();
    return field_eval::CombineTiles(ax, ay, inv, t00, t10, t01, t11);
}

// Follows the same steps as Evaluate and has to stay in line with it, or the two would give
// different displacements.
bool FieldWindow::EvaluateU(float x, float y, float &ux, float &uy) const
{
    // Set first so that each early false return still hands back a zero displacement.
    ux = 0.0f;
    uy = 0.0f;
    const FieldStore &store = *store_;
    if (store.tiles.empty() || !(store.spacing > 0.0f))
        return false;
    const float inv = 1.0f / store.spacing;
    const field_eval::Axis ax = field_eval::PrepareAxis(x * inv);
    const field_eval::Axis ay = field_eval::PrepareAxis(y * inv);
    if (!ax.ok || !ay.ok)
        return false;
    const std::uint32_t ca = static_cast<std::uint32_t>(ax.n0 >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(ti0_);
    const std::uint32_t cb = static_cast<std::uint32_t>((ax.n0 + 3) >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(ti0_);
    const std::uint32_t ra = static_cast<std::uint32_t>(ay.n0 >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(tj0_);
    const std::uint32_t rb = static_cast<std::uint32_t>((ay.n0 + 3) >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(tj0_);
    if (ca >= width_ || cb >= width_ || ra >= height_ || rb >= height_) {
        const FieldSample s =
            field_eval::Combine(ax, ay, inv, [&store](TileKey k) { return store.FindTile(k); });
        if (s.has) {
            ux = s.u[0];
            uy = s.u[1];
        }
        return s.has;
    }
    const float *const *top = cells_.data() + static_cast<std::size_t>(ra) * width_;
    const float *const *bottom = cells_.data() + static_cast<std::size_t>(rb) * width_;
    const float *t00 = top[ca];
    const float *t10 = cb != ca ? top[cb] : nullptr;
    const float *t01 = rb != ra ? bottom[ca] : nullptr;
    const float *t11 = (cb != ca && rb != ra) ? bottom[cb] : nullptr;
    if (!t00 && !t10 && !t01 && !t11)
        return false;
    field_eval::CombineTilesU(ax, ay, t00, t10, t01, t11, ux, uy);
    return true;
}

// Lays out the table without filling it: present tiles get pool slots in cell order and absent
// ones get -1, so tile, gap, tile becomes 0, -1, 1. On false the table is left with no cells.
bool FieldWindow::PlanTable(FieldTable &table, std::size_t max_tiles) const
{
    const std::size_t cells = static_cast<std::size_t>(Cells());
    std::size_t tiles = 0;
    for (std::size_t c = 0; c < cells; ++c)
        tiles += cells_[c] != nullptr;
    table.tab_x0 = ti0_;
    table.tab_y0 = tj0_;
    // store_ may still be null if the window was never reset.
    table.spacing = store_ ? store_->spacing : 1.0f;
    if (cells == 0 || tiles > max_tiles) {
        table.tab_w = table.tab_h = 0;
        table.tab.clear();
        table.pool.clear();
        return false;
    }
    table.tab_w = static_cast<std::int32_t>(width_);
    table.tab_h = static_cast<std::int32_t>(height_);
    table.tab.resize(cells);
    table.pool.resize(tiles * MV_TILE_FLOATS);
    std::int32_t next = 0;
    for (std::size_t c = 0; c < cells; ++c)
        table.tab[c] = cells_[c] ? next++ : -1;
    return true;
}

void FieldWindow::CopyTableRows(FieldTable &table, std::int32_t r0, std::int32_t r1) const
{
    // The range is half-open and clamped to the table. Slots are unique, so calls for separate
    // rows write separate parts of the pool. The window must be unchanged since PlanTable, whose
    // slots are paired with cells_ here.
    for (std::int32_t r = std::max(r0, 0); r < std::min(r1, table.tab_h); ++r)
        for (std::int32_t c = 0; c < table.tab_w; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * width_ + static_cast<std::size_t>(c);
            const std::int32_t slot = table.tab[cell];
            if (slot >= 0)
                std::memcpy(table.pool.data() + static_cast<std::size_t>(slot) * MV_TILE_FLOATS, cells_[cell],
                            sizeof(float) * MV_TILE_FLOATS);
        }
}

void FieldWindow::NodeAt(std::int32_t i, std::int32_t j, float &dx, float &dy) const
{
    const std::uint32_t c = static_cast<std::uint32_t>(i >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(ti0_);
    const std::uint32_t r = static_cast<std::uint32_t>(j >> MV_TILE_SHIFT) - static_cast<std::uint32_t>(tj0_);
    // Negative offsets wrap to large values here as well, so one comparison covers both sides.
    if (c >= width_ || r >= height_) {
        store_->NodeAt(i, j, dx, dy);
        return;
    }
    const float *t = cells_[static_cast<std::size_t>(r) * width_ + c];
    if (!t) {
        dx = 0.0f;
        dy = 0.0f;
        return;
    }
    const int k = NodeIndexInTile(i, j);
    dx = t[k];
    dy = t[k + 1];
}

float DefaultSpacing(std::int32_t w, std::int32_t h)
{
    // Doubles keep the product of large sizes from overflowing an int.
    double dw = w < 2 ? 1.0 : static_cast<double>(w);
    double dh = h < 2 ? 1.0 : static_cast<double>(h);
    // Aims at no more than about 520000 nodes: 4000 x 3000 gives a root of 4.8 and a spacing of 5,
    // or 480000 nodes. Small images stop at 2, and beyond a spacing of 256 the node count grows
    // again.
    double s = std::ceil(std::sqrt(dw * dh / 520000.0));
    s = std::min(256.0, std::max(2.0, s));
    return static_cast<float>(s);
}

}  // namespace mv

// The editable, sparse displacement field: 16 x 16-node tiles in a hash map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cfloat>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mv_frame.h"

namespace mv {

struct FieldTable;

// Low 32 bits: tile column as an unsigned pattern; high 32 bits: tile row.
using TileKey = std::uint64_t;

inline TileKey MakeTileKey(std::int32_t ti, std::int32_t tj)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(tj)) << 32) | static_cast<std::uint32_t>(ti);
}
inline std::int32_t TileKeyX(TileKey k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k)); }
inline std::int32_t TileKeyY(TileKey k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k >> 32)); }

// Float index of node (i, j) inside its tile: dx there, dy at the next float.
inline int NodeIndexInTile(std::int32_t i, std::int32_t j)
{
    return (((j & MV_TILE_MASK) << MV_TILE_SHIFT) + (i & MV_TILE_MASK)) << 1;
}

struct FieldSample {
    bool has = false;
    float u[2] = {0.0f, 0.0f};
    float j[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // dUx/dx, dUx/dy, dUy/dx, dUy/dy per full-res pixel
};

struct TileBoundsRect {
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

class FieldStore {
public:
    using Tile = std::unique_ptr<float[]>;  // MV_TILE_FLOATS floats

    float spacing = 0.0f;  // 0: not chosen yet
    std::unordered_map<TileKey, Tile> tiles;

    FieldStore();
    FieldStore(const FieldStore &other);
    FieldStore &operator=(const FieldStore &other);
    FieldStore(FieldStore &&) noexcept = default;
    FieldStore &operator=(FieldStore &&) noexcept = default;

    void Clear();
    void NodeAt(std::int32_t i, std::int32_t j, float &dx, float &dy) const;
    void SetNode(std::int32_t i, std::int32_t j, float dx, float dy);
    FieldSample Evaluate(float x, float y) const;
    void Prune(float threshold);
    float MaxShift() const;
    TileBoundsRect TileBounds() const;
    std::vector<TileKey> SortedKeys() const;
    // Layer point x with x + a * U(x - offset) close to p.
    void FindDisplayPoint(float a, float ox, float oy, float px, float py, float &x, float &y) const;

    const float *FindTile(TileKey key) const;
    float *FindTile(TileKey key);  // the tile or null; never adds one
    float *TileFor(TileKey key);  // creates a zero-filled tile when absent
};

// Read-only view of a store for a burst of reads near one place (a brush
// dab): the tiles of a rectangle are looked up once, so each read costs an
// index instead of up to four hash lookups. Reads outside the rectangle go to
// the store. Results are bit for bit those of the store's own reads. Valid
// until the store's tiles are added to or removed; the store is not copied.
class FieldWindow {
public:
    // Tiles whose rectangle holds more cells than this are not gathered:
    // every read then goes to the store.
    static constexpr std::int64_t kMaxCells = std::int64_t(1) << 20;

    // Covers tile columns ti0..ti1 and rows tj0..tj1, both inclusive. Storage
    // is kept between calls, so a window reused for rectangles of similar
    // size allocates nothing.
    void Gather(const FieldStore &store, std::int32_t ti0, std::int32_t tj0, std::int32_t ti1, std::int32_t tj1);
    // Covers nothing; every read goes to `store`.
    void Reset(const FieldStore &store);

    FieldSample Evaluate(float x, float y) const;
    // Evaluate(x, y).U, zero where has is false; returns has.
    bool EvaluateU(float x, float y, float &ux, float &uy) const;
    void NodeAt(std::int32_t i, std::int32_t j, float &dx, float &dy) const;
    // Cells held; 0 when every read goes to the store.
    std::int64_t Cells() const { return static_cast<std::int64_t>(width_) * height_; }
    // The cells as a field table, in two steps: PlanTable sets the cells
    // (-1 where a tile is absent), the store's spacing and the pool's size;
    // CopyTableRows copies the tiles of cell rows [r0, r1) into the pool,
    // which threads may do at once for rows in common to none of them.
    // PlanTable is false, with a table of no cells, when the window holds no
    // cells or more than max_tiles tiles. The table's storage is kept between
    // calls.
    bool PlanTable(FieldTable &table, std::size_t max_tiles) const;
    void CopyTableRows(FieldTable &table, std::int32_t r0, std::int32_t r1) const;

private:
    const FieldStore *store_ = nullptr;
    std::int32_t ti0_ = 0, tj0_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<const float *> cells_;  // row-major, null where the tile is absent
};

// Spacing for a layer of w x h full-resolution pixels: about 520,000 nodes at most.
float DefaultSpacing(std::int32_t w, std::int32_t h);

// Non-finite becomes 0, otherwise clamped to [-1e6, 1e6].
inline float SanitizeNodeValue(float v)
{
    if (!(v >= -FLT_MAX && v <= FLT_MAX))
        return 0.0f;
    return v < -1e6f ? -1e6f : (v > 1e6f ? 1e6f : v);
}

}  // namespace mv

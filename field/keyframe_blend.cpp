/*
 * Blends two serialized displacement fields into a new serialized one at a position t from 0 to 1.
 * InterpolateMeshes first tries BlendSameGridBytes, which merges the sorted tile records of both
 * blobs directly when they share a spacing. Otherwise it parses them and calls BlendFields, which
 * adds each weighted field to a fresh store through AddScaledField, resampling where grids differ.
 * Both routes must keep the same arithmetic, clamping of t and prune threshold, or the result
 * would depend on which one ran.
 */
#include "keyframe_blend.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "field_eval.h"
#include "field_store.h"
#include "mesh_bytes.h"
#include "mesh_format.h"

namespace mv {

namespace {

// Bounds the cost of one resample: 65536 tiles of 256 nodes are already about 16.8 million
// evaluations.
constexpr std::int64_t kMaxResampleTiles = 65536;

// Saturates, because converting an out-of-range double to int32 is undefined behavior. The negated
// test sends NaN to INT32_MIN.
std::int32_t NarrowNode(double v)
{
    if (!(v > static_cast<double>(INT32_MIN)))
        return INT32_MIN;
    if (!(v < static_cast<double>(INT32_MAX)))
        return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// The 16 x 16 destination nodes of one tile read only a handful of source
// tiles, so the last few lookups answer nearly every one of the four per node.
class RecentTiles {
public:
    explicit RecentTiles(const FieldStore &s) : store_(s) {}
    const float *operator()(TileKey key)
    {
        // Only filled slots are searched: the zeroed keys equal the key of tile (0, 0) and would
        // otherwise report it as absent.
        for (int n = 0; n < used_; ++n)
            if (keys_[n] == key)
                return tiles_[n];
        const float *t = store_.FindTile(key);
        // Once all eight slots are filled, the oldest is overwritten in turn. Null results are
        // stored as well, so absent tiles aren't hashed again each time.
        int slot = used_ < kSlots ? used_++ : (next_++ % kSlots);
        keys_[slot] = key;
        tiles_[slot] = t;
        return t;
    }

private:
    static constexpr int kSlots = 8;
    const FieldStore &store_;
    TileKey keys_[kSlots] = {};
    const float *tiles_[kSlots] = {};
    int used_ = 0;
    unsigned next_ = 0;
};

void AddSameGrid(FieldStore &acc, const FieldStore &src, float w)
{
    for (const auto &kv : src.tiles) {
        // A tile that acc lacks starts zero-filled, so the sum is right for first and later
        // contributions alike.
        float *dst = acc.TileFor(kv.first);
        const float *s = kv.second.get();
        for (int k = 0; k < MV_TILE_FLOATS; ++k)
            dst[k] += w * s[k];
    }
}

// Lists the destination tiles that src can influence, then samples src at each of their nodes.
// Both false returns come before the first write to acc.
bool AddResampled(FieldStore &acc, const FieldStore &src, float w)
{
    double ss = src.spacing, sd = acc.spacing;
    if (!(ss > 0.0 && sd > 0.0) || !std::isfinite(ss) || !std::isfinite(sd))
        return false;

    // Source nodes -2 .. 17 of a tile are the reach of its Catmull-Rom support.
    std::unordered_set<TileKey> reach;
    for (const auto &kv : src.tiles) {
        double ti = TileKeyX(kv.first), tj = TileKeyY(kv.first);
        // Converts the tile's reach from source nodes to destination tiles. For tile 0 with source
        // spacing 4 and destination spacing 2, nodes -2 to 17 become -4 to 34, which are tiles -1
        // to 2.
        std::int32_t x0 = NarrowNode(std::floor((ti * MV_TILE - 2.0) * ss / sd)) >> MV_TILE_SHIFT;
        std::int32_t x1 = NarrowNode(std::ceil((ti * MV_TILE + MV_TILE + 1.0) * ss / sd)) >> MV_TILE_SHIFT;
        std::int32_t y0 = NarrowNode(std::floor((tj * MV_TILE - 2.0) * ss / sd)) >> MV_TILE_SHIFT;
        std::int32_t y1 = NarrowNode(std::ceil((tj * MV_TILE + MV_TILE + 1.0) * ss / sd)) >> MV_TILE_SHIFT;
        std::int64_t count = (static_cast<std::int64_t>(x1) - x0 + 1) * (static_cast<std::int64_t>(y1) - y0 + 1);
        // Tested before the inserts, so one huge footprint can't run away with time or memory.
        // Tiles already listed are counted again, so the estimate may be high but never low.
        if (static_cast<std::int64_t>(reach.size()) + count > kMaxResampleTiles)
            return false;
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x)
                reach.insert(MakeTileKey(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
    }

    // A node's column fixes its horizontal weights and its row the vertical
    // ones, so one tile needs 16 of each rather than 256.
    float fsd = acc.spacing;
    float inv = 1.0f / src.spacing;
    RecentTiles find(src);
    field_eval::Axis cols[MV_TILE], rows[MV_TILE];
    for (TileKey key : reach) {
        std::int64_t base_i = static_cast<std::int64_t>(TileKeyX(key)) * MV_TILE;
        std::int64_t base_j = static_cast<std::int64_t>(TileKeyY(key)) * MV_TILE;
        for (int n = 0; n < MV_TILE; ++n) {
            // Destination node times its spacing over the source spacing gives source grid units:
            // node 5 at spacing 2 lies at 2.5 on a grid of spacing 4.
            cols[n] = field_eval::PrepareAxis(static_cast<float>(static_cast<std::int32_t>(base_i + n)) * fsd * inv);
            rows[n] = field_eval::PrepareAxis(static_cast<float>(static_cast<std::int32_t>(base_j + n)) * fsd * inv);
        }
        // Looks for the tile without creating it, so reached tiles that receive nothing stay
        // absent from acc.
        float *dst = acc.tiles.count(key) ? acc.TileFor(key) : nullptr;
        for (int r = 0; r < MV_TILE; ++r) {
            if (!rows[r].ok)
                continue;
            std::int32_t row = static_cast<std::int32_t>(base_j + r);
            for (int c = 0; c < MV_TILE; ++c) {
                if (!cols[c].ok)
                    continue;
                FieldSample s = field_eval::Combine(cols[c], rows[r], inv, find);
                if (!s.has || (s.u[0] == 0.0f && s.u[1] == 0.0f))
                    continue;
                // The first nonzero sample creates the tile; later nodes reuse the pointer.
                if (!dst)
                    dst = acc.TileFor(key);
                int k = NodeIndexInTile(static_cast<std::int32_t>(base_i + c), row);
                dst[k] = SanitizeNodeValue(dst[k] + w * s.u[0]);
                dst[k + 1] = SanitizeNodeValue(dst[k + 1] + w * s.u[1]);
            }
        }
    }
    return true;
}

}  // namespace

bool AddScaledField(FieldStore &acc, const FieldStore &src, float w)
{
    // Must precede the spacing checks: an empty source may have no spacing, and a zero weight
    // shouldn't fail because of a resample nobody needs.
    if (w == 0.0f || src.tiles.empty())
        return true;
    if (src.spacing == acc.spacing) {
        AddSameGrid(acc, src, w);
        return true;
    }
    return AddResampled(acc, src, w);
}

void BlendFields(FieldStore &out, const FieldStore &a, const FieldStore &b, double t)
{
    bool ha = !a.tiles.empty(), hb = !b.tiles.empty();
    if (!ha && !hb) {
        // Read before out is changed, since out may be a or b.
        float spacing = a.spacing > 0.0f ? a.spacing : b.spacing;
        out.Clear();
        out.spacing = spacing;
        return;
    }
    // An empty field's spacing is ignored, so it can't force a resample of the other one.
    float s = ha && hb ? std::min(a.spacing, b.spacing) : (ha ? a.spacing : b.spacing);
    // The negated comparison also turns NaN into 0.
    if (!(t >= 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;

    // Summed in a separate store because out may be one of the inputs, and both are still needed
    // if a step fails.
    FieldStore acc;
    acc.spacing = s;
    // At t = 0.25 the weights are 0.75 and 0.25. At either end one weight is 0 and that field is
    // skipped.
    bool ok = AddScaledField(acc, a, static_cast<float>(1.0 - t)) && AddScaledField(acc, b, static_cast<float>(t));
    if (ok) {
        // Removes tiles where the two fields cancel or hold next to nothing.
        acc.Prune(1e-6f);
        out = std::move(acc);
        return;
    }
    // Replaces the partial sum with a whole keyframe; exactly 0.5 takes b. Copying onto itself is
    // harmless, as the assignment checks for it.
    out = t < 0.5 ? a : b;
}

namespace {

// Same order as FieldStore::SortedKeys: row first, then column, both signed.
bool KeyBefore(std::int32_t ai, std::int32_t aj, std::int32_t bi, std::int32_t bj)
{
    return aj < bj || (aj == bj && ai < bi);
}

// Tile records in strictly increasing (row, column) order, as the writer
// stores them; anything else takes the general path.
bool StrictlySorted(const std::uint8_t *blob, std::uint32_t count)
{
    // Equal neighbors fail too, so in the merge a key appears at most once per stream. Zero or one
    // record counts as sorted.
    for (std::uint32_t k = 1; k < count; ++k) {
        const std::uint8_t *p = blob + kMeshHeaderSize + (k - 1) * kMeshTileRecordSize;
        const std::uint8_t *q = p + kMeshTileRecordSize;
        if (!KeyBefore(mesh_bytes::GetI32(p), mesh_bytes::GetI32(p + 4), mesh_bytes::GetI32(q), mesh_bytes::GetI32(q + 4)))
            return false;
    }
    return true;
}

// Both keyframes on one grid, the common case while animating: blend the two
// sorted tile streams straight into the stored form. Every node gets exactly
// the arithmetic of parsing, blending, pruning and writing (0 + wa * a, then
// + wb * b), without building two field stores and a third for the result.
bool BlendSameGridBytes(const std::uint8_t *a, const MeshInfo &ia, const std::uint8_t *b, const MeshInfo &ib,
                        double t, std::vector<std::uint8_t> &out)
{
    // Refusal happens before out is touched, and the caller then takes the general path. The loops
    // below trust the tile counts, so both headers must have been accepted by ReadMeshHeader
    // first.
    if (ia.tile_count == 0 || ib.tile_count == 0 || ia.spacing != ib.spacing || !StrictlySorted(a, ia.tile_count) ||
        !StrictlySorted(b, ib.tile_count))
        return false;
    if (!(t >= 0.0))
        t = 0.0;
    else if (t > 1.0)
        t = 1.0;
    const float wa = static_cast<float>(1.0 - t), wb = static_cast<float>(t);
    // Squared in float just as Prune(1e-6f) does, so both routes drop the same tiles.
    const float keep = 1e-6f * 1e-6f;

    // Reserve the worst case but touch only what is written: a zero fill of
    // both keyframes' worth of records would cost more than the blend.
    out.clear();
    out.reserve(kMeshHeaderSize + (static_cast<std::size_t>(ia.tile_count) + ib.tile_count) * kMeshTileRecordSize);
    // Holds the header's place; its count, bounds and maximum are known only after the merge.
    out.resize(kMeshHeaderSize, 0);
    float acc[MV_TILE_FLOATS], src[MV_TILE_FLOATS];
    std::uint32_t na = 0, nb = 0, written = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float best = 0.0f;
    // Each pass consumes the smaller key of the two streams, or both records when the keys match,
    // so the output is sorted as well.
    while (na < ia.tile_count || nb < ib.tile_count) {
        const std::uint8_t *pa = na < ia.tile_count ? a + kMeshHeaderSize + na * kMeshTileRecordSize : nullptr;
        const std::uint8_t *pb = nb < ib.tile_count ? b + kMeshHeaderSize + nb * kMeshTileRecordSize : nullptr;
        std::int32_t ti, tj;
        bool use_a = false, use_b = false;
        if (pa && pb) {
            std::int32_t ai = mesh_bytes::GetI32(pa), aj = mesh_bytes::GetI32(pa + 4);
            std::int32_t bi = mesh_bytes::GetI32(pb), bj = mesh_bytes::GetI32(pb + 4);
            // Not being after the other key selects a side, so equal keys select both. With a at
            // row 0, column 3 and b at row 1, column 1, only a is taken.
            use_a = !KeyBefore(bi, bj, ai, aj);
            use_b = !KeyBefore(ai, aj, bi, bj);
            ti = use_a ? ai : bi;
            tj = use_a ? aj : bj;
        } else {
            use_a = pa != nullptr;
            use_b = !use_a;
            const std::uint8_t *p = use_a ? pa : pb;
            ti = mesh_bytes::GetI32(p);
            tj = mesh_bytes::GetI32(p + 4);
        }
        std::fill(acc, acc + MV_TILE_FLOATS, 0.0f);
        // A zero weight skips the load, as AddScaledField does; a tile present only on that side
        // stays zero and is dropped below.
        if (use_a && wa != 0.0f) {
            mesh_bytes::LoadTileSanitized(pa + 8, src);
            for (int k = 0; k < MV_TILE_FLOATS; ++k)
                acc[k] += wa * src[k];
        }
        if (use_b && wb != 0.0f) {
            mesh_bytes::LoadTileSanitized(pb + 8, src);
            for (int k = 0; k < MV_TILE_FLOATS; ++k)
                acc[k] += wb * src[k];
        }
        // Advances before the prune test, whose continue would otherwise repeat the same record
        // forever.
        na += use_a ? 1 : 0;
        nb += use_b ? 1 : 0;

        float tile_best = 0.0f;
        for (int k = 0; k < MV_TILE_FLOATS; k += 2) {
            float l = acc[k] * acc[k] + acc[k + 1] * acc[k + 1];
            if (l > tile_best)
                tile_best = l;
        }
        if (!(tile_best > keep))
            continue;
        best = std::max(best, tile_best);
        // The first kept tile seeds the bounds, so they don't stretch to tile 0.
        if (written == 0) {
            x0 = x1 = ti;
            y0 = y1 = tj;
        }
        x0 = std::min(x0, ti);
        x1 = std::max(x1, ti);
        y0 = std::min(y0, tj);
        y1 = std::max(y1, tj);
        std::uint8_t rec[kMeshTileRecordSize];
        mesh_bytes::Put32(rec, static_cast<std::uint32_t>(ti));
        mesh_bytes::Put32(rec + 4, static_cast<std::uint32_t>(tj));
        mesh_bytes::StoreTile(acc, rec + 8);
        // Never reallocates: each pass consumes at least one input record and writes at most one,
        // which the reserve covers.
        out.insert(out.end(), rec, rec + kMeshTileRecordSize);
        ++written;
    }
    // When everything was pruned, WriteMesh produces the empty form, and the grid spacing is
    // carried over.
    if (written == 0) {
        FieldStore empty;
        empty.spacing = ia.spacing;
        out = WriteMesh(empty);
        return true;
    }
    // Taken after the last insert, so the pointer stays valid. The offsets spell out the stored
    // header, so a format change must be made here too.
    std::uint8_t *h = out.data();
    std::memcpy(h, "MVDM", 4);
    mesh_bytes::Put16(h + 4, 1);
    mesh_bytes::Put16(h + 6, static_cast<std::uint16_t>(kMeshHeaderSize));
    mesh_bytes::PutF32(h + 8, ia.spacing);
    mesh_bytes::Put32(h + 12, written);
    // Square root of the largest kept squared length, the value MaxShift would give for this
    // result.
    mesh_bytes::PutF32(h + 16, std::sqrt(best));
    mesh_bytes::Put32(h + 20, static_cast<std::uint32_t>(x0));
    mesh_bytes::Put32(h + 24, static_cast<std::uint32_t>(y0));
    mesh_bytes::Put32(h + 28, static_cast<std::uint32_t>(x1));
    mesh_bytes::Put32(h + 32, static_cast<std::uint32_t>(y1));
    return true;
}

}  // namespace

std::vector<std::uint8_t> InterpolateMeshes(const void *left, std::size_t left_size, const void *right,
                                            std::size_t right_size, double t, bool *parsed)
{
    MeshInfo ia, ib;
    // Both headers must read before the direct blend may touch the records; a bad one falls
    // through to the parsing path.
    if (ReadMeshHeader(left, left_size, ia, nullptr) && ReadMeshHeader(right, right_size, ib, nullptr)) {
        std::vector<std::uint8_t> out;
        if (BlendSameGridBytes(static_cast<const std::uint8_t *>(left), ia, static_cast<const std::uint8_t *>(right), ib,
                               t, out)) {
            if (parsed)
                *parsed = true;
            return out;
        }
    }
    FieldStore a, b, out;
    // Kept as two statements because joining them with && would leave the right blob unread when
    // the left one fails.
    bool ok_a = ParseMesh(left, left_size, a, nullptr);
    bool ok_b = ParseMesh(right, right_size, b, nullptr);
    BlendFields(out, a, b, t);
    if (parsed)
        *parsed = ok_a && ok_b;
    return WriteMesh(out);
}

}  // namespace mv

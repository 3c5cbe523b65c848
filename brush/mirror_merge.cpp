/*
 * Turns the per-copy write lists of a mirrored sub-step into field changes, by two routes.
 * CombineCopyWriteRows merges the lists into one write per node and advects again where copies
 * meet, while the storing functions apply writes directly and add up the changes on shared nodes.
 * The row-range functions find their start with FirstWriteInRow, which relies on each copy's lists
 * being in row order. Storing into held tiles adds none, and leaves the other writes for
 * StoreNodeWrites.
 */
#include "mirror_merge.h"

#include <cmath>

#include "tool_rules.h"

namespace mv {

namespace {

// Copy k's first write in row j_begin or below: write `pos` of list `list`
// (list is first[k + 1] when there is none).
void FirstWriteInRow(const CopyWrites &writes, std::size_t k, std::int64_t j_begin, std::size_t &list,
                     std::size_t &pos)
{
    const std::vector<std::vector<NodeWrite>> &lists = *writes.lists;
    list = writes.first[k];
    pos = 0;
    // A list's last write has its highest row, so one comparison skips the whole list. The empty
    // test comes first because back() needs an element.
    while (list < writes.first[k + 1] && (lists[list].empty() || lists[list].back().j < j_begin))
        ++list;
    if (list == writes.first[k + 1])
        return;
    const std::vector<NodeWrite> &l = lists[list];
    // Lower bound by row: with rows 3, 5, 5, 8 and j_begin 5, hi drops to 2, then 1, then lo rises
    // to 1, so pos is the leftmost write of row 5. The loop above ensures such a write exists.
    std::size_t lo = 0, hi = l.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (l[mid].j < j_begin)
            lo = mid + 1;
        else
            hi = mid;
    }
    pos = lo;
}

}  // namespace

void CombineCopyWrites(const CopyWrites &writes, const FieldWindow &field, float spacing,
                       std::vector<NodeWrite> &merged)
{
    CombineCopyWriteRows(writes, field, spacing, INT64_MIN, INT64_MAX, merged);
}

void CombineCopyWriteRows(const CopyWrites &writes, const FieldWindow &field, float spacing, std::int64_t j_begin,
                          std::int64_t j_end, std::vector<NodeWrite> &merged)
{
    const std::vector<std::vector<NodeWrite>> &lists = *writes.lists;
    const std::size_t copies = writes.copies;
    // Walk the copies' writes side by side, from each copy's first write in
    // row j_begin or below.
    std::size_t list[4], pos[4];
    // The cursors have four places, so copies must not exceed 4.
    for (std::size_t k = 0; k < copies; ++k) {
        list[k] = writes.first[k];
        pos[k] = 0;
        FirstWriteInRow(writes, k, j_begin, list[k], pos[k]);
    }
    // Copy k's next unread write, or null at its end. It steps over used-up and empty lists but
    // never over a write.
    auto current = [&](std::size_t k) -> const NodeWrite * {
        while (list[k] < writes.first[k + 1]) {
            if (pos[k] < lists[list[k]].size())
                return &lists[list[k]][pos[k]];
            ++list[k];
            pos[k] = 0;
        }
        return nullptr;
    };
    merged.clear();
    std::size_t total = 0;
    for (std::size_t l = writes.first[0]; l < writes.first[copies]; ++l)
        total += lists[l].size();
    // A row range's share is not known ahead; its list keeps its storage.
    if (j_begin == INT64_MIN && j_end == INT64_MAX)
        merged.reserve(total);
    for (;;) {
        const NodeWrite *first = nullptr;
        for (std::size_t k = 0; k < copies; ++k) {
            const NodeWrite *w = current(k);
            // Strict comparisons leave a tie with the lowest-numbered copy, whose write becomes
            // the base of the combined one.
            if (w && (!first || w->j < first->j || (w->j == first->j && w->i < first->i)))
                first = w;
        }
        // The lowest remaining write is already at j_end or beyond, so no copy has more in range.
        if (!first || first->j >= j_end)
            break;
        NodeWrite combined = *first;
        int count = 0;
        float ox = 0.0f, oy = 0.0f;
        // Every copy's write to this node is consumed here, so the loop moves on even when the
        // result is dropped below.
        for (std::size_t k = 0; k < copies; ++k) {
            const NodeWrite *w = current(k);
            if (w && w->i == combined.i && w->j == combined.j) {
                ox += w->off_x;
                oy += w->off_y;
                ++count;
                ++pos[k];
            }
        }
        if (count > 1) {
            const float nx = static_cast<float>(combined.i) * spacing, ny = static_cast<float>(combined.j) * spacing;
            float nx_new, ny_new, off[2];
            detail::Advect(field, nx, ny, ox, oy, nx_new, ny_new, off);
            // A result that is not finite gets no entry in merged.
            if (!std::isfinite(nx_new) || !std::isfinite(ny_new))
                continue;
            combined.new_dx = nx_new;
            combined.new_dy = ny_new;
        }
        merged.push_back(combined);
    }
}

namespace {

void StoreNodeWrite(float *node, const NodeWrite &w)
{
    float x = w.new_dx, y = w.new_dy;
    // A node still holding the value read takes the new one exactly. Otherwise only the change is
    // added: read 1.0, first copy 1.5, second copy 1.25 gives 1.5 + 0.25 = 1.75.
    if (node[0] != w.read_dx || node[1] != w.read_dy) {
        x = node[0] + (w.new_dx - w.read_dx);
        y = node[1] + (w.new_dy - w.read_dy);
    }
    node[0] = SanitizeNodeValue(x);
    node[1] = SanitizeNodeValue(y);
}

}  // namespace

void StoreNodeWrites(FieldStore &store, const std::vector<NodeWrite> &writes)
{
    float *tile = nullptr;
    TileKey tile_key = 0;
    for (const NodeWrite &w : writes) {
        // The shift rounds down, so node -1 falls in tile -1 and not in tile 0.
        const TileKey key = MakeTileKey(w.i >> MV_TILE_SHIFT, w.j >> MV_TILE_SHIFT);
        // The null test forces the first lookup, whatever key the first write has.
        if (!tile || key != tile_key) {
            tile = store.TileFor(key);
            tile_key = key;
        }
        StoreNodeWrite(tile + NodeIndexInTile(w.i, w.j), w);
    }
}

namespace {

// Stores writes into the tiles a store already holds, looking a tile up
// once for a run of writes into it.
class HeldTileWriter {
public:
    explicit HeldTileWriter(FieldStore &store) : store_(store) {}
    // False, with nothing stored, when the store has no tile for the node.
    bool Store(const NodeWrite &w)
    {
        const TileKey key = MakeTileKey(w.i >> MV_TILE_SHIFT, w.j >> MV_TILE_SHIFT);
        // A null tile_ is a valid answer here, so a separate flag marks the first lookup and a
        // missing tile is not searched for again within a run.
        if (!looked_up_ || key != key_) {
            tile_ = store_.FindTile(key);
            key_ = key;
            looked_up_ = true;
        }
        if (!tile_)
            return false;
        StoreNodeWrite(tile_ + NodeIndexInTile(w.i, w.j), w);
        return true;
    }

private:
    FieldStore &store_;
    float *tile_ = nullptr;
    TileKey key_ = 0;
    bool looked_up_ = false;
};

}  // namespace

void StoreWritesToHeldTiles(FieldStore &store, std::vector<NodeWrite> &writes)
{
    HeldTileWriter writer(store);
    // Compacts in place: kept never passes the write being read, so no unread write is
    // overwritten.
    std::size_t kept = 0;
    for (const NodeWrite &w : writes)
        if (!writer.Store(w))
            writes[kept++] = w;
    writes.resize(kept);
}

void StoreCopyWriteRows(FieldStore &store, const CopyWrites &writes, std::int64_t j_begin, std::int64_t j_end,
                        std::vector<NodeWrite> &left)
{
    const std::vector<std::vector<NodeWrite>> &lists = *writes.lists;
    left.clear();
    // Going copy by copy lets a shared node take the first copy's value and then the later copies'
    // changes; left keeps that order too.
    for (std::size_t k = 0; k < writes.copies; ++k) {
        std::size_t list, pos;
        FirstWriteInRow(writes, k, j_begin, list, pos);
        HeldTileWriter writer(store);
        for (; list < writes.first[k + 1]; ++list, pos = 0) {
            const std::vector<NodeWrite> &l = lists[list];
            for (; pos < l.size() && l[pos].j < j_end; ++pos)
                if (!writer.Store(l[pos]))
                    left.push_back(l[pos]);
            // Stopping inside a list means row j_end was reached, and this copy's later lists hold
            // no earlier rows.
            if (pos < l.size())
                break;
        }
    }
}

}  // namespace mv

/*
 * Remembers the freeze coverage already computed for grid nodes and hands back one minus it for
 * runs of nodes. KeepRun looks in the block map first, computes the misses in batches, then stores
 * them or appends them to the caller's pending list. Given a list, it leaves the map and the entry
 * count alone, so bands can read together as long as nothing stores meanwhile; Add merges their
 * lists afterwards. Keys hold only node indices, so one cache fits only one shape and one spacing.
 */
#include "coverage_cache.h"

#include <algorithm>

namespace mv {
namespace {

// Going through uint32 keeps a negative i from sign-extending into the half that holds j: (-1, 2)
// gives 0x00000002FFFFFFFF.
std::uint64_t NodeKey(std::int32_t i, std::int32_t j)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) << 32) | static_cast<std::uint32_t>(i);
}

// The block of a node key, and the node's place in it.
std::uint64_t BlockKey(std::uint64_t key)
{
    // The indices become signed again so that the shift rounds down: with 16-node blocks, nodes
    // -16 to -1 fall in block -1, not in block 0.
    const std::int32_t i = static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
    const std::int32_t j = static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
    return NodeKey(i >> MV_TILE_SHIFT, j >> MV_TILE_SHIFT);
}

int PlaceInBlock(std::uint64_t key)
{
    const std::uint32_t i = static_cast<std::uint32_t>(key), j = static_cast<std::uint32_t>(key >> 32);
    return static_cast<int>(((j & MV_TILE_MASK) << MV_TILE_SHIFT) | (i & MV_TILE_MASK));
}

}  // namespace

CoverageRow OutlineRow(const FreezeShape &shape)
{
    static_assert(sizeof(FreezeSegment) == 4 * sizeof(float), "an edge is four floats");
    CoverageRow row;
    // The row borrows the edge array, so the shape must outlive it and keep its segments
    // unchanged.
    row.segments = reinterpret_cast<const float *>(shape.segments.data());
    row.segment_count = static_cast<std::int32_t>(shape.segments.size());
    for (int c = 0; c < 4; ++c)
        row.bbox[c] = shape.bbox[c];
    row.expansion = shape.expansion;
    row.feather = shape.feather;
    row.opacity = shape.opacity;
    row.inverted = shape.inverted;
    return row;
}

CoverageCache::CoverageCache() : coverage_row_(CoverageRowLanes()) { blocks_.max_load_factor(1.0f); }

void CoverageCache::KeepRun(const FreezeShape &freeze, std::int32_t i0, std::int32_t count, std::int32_t j,
                            float spacing, float ny, std::vector<Entry> *pending, float *keep)
{
    // The nodes not known yet, kRun at a time, get their coverage together.
    constexpr int kRun = 128;
    std::int32_t miss[kRun];
    float miss_x[kRun + kDabRunSlack], computed[kRun + kDabRunSlack];
    CoverageRow row = OutlineRow(freeze);
    row.y = ny;
    row.x = miss_x;
    // The outline in lanes; a matte pixel by pixel.
    const bool lanes = freeze.active && freeze.matte_w <= 0;
    for (std::int32_t first = 0; first < count; first += kRun) {
        const std::int32_t n = std::min<std::int32_t>(kRun, count - first);
        // Each batch looks its blocks up afresh, because storing the previous batch's misses may
        // have created a block that was absent before.
        const Block *block = nullptr;
        std::uint64_t block_key = 0;
        // Block (0, 0) has key 0, so the key alone can't tell that nothing was looked up yet.
        bool looked_up = false;
        int misses = 0;
        for (std::int32_t k = first; k < first + n; ++k) {
            const std::uint64_t key = NodeKey(i0 + k, j);
            if (!looked_up || BlockKey(key) != block_key) {
                block_key = BlockKey(key);
                const auto found = blocks_.find(block_key);
                block = found != blocks_.end() ? found->second.get() : nullptr;
                looked_up = true;
            }
            const int p = PlaceInBlock(key);
            if (block && (block->known[p >> 6] >> (p & 63) & 1u)) {
                keep[k] = 1.0f - block->coverage[p];
            } else {
                miss[misses] = k;
                miss_x[misses++] = static_cast<float>(i0 + k) * spacing;
            }
        }
        if (misses == 0)
            continue;
        // CoverageRow has no active flag, so an inactive shape goes through Coverage, which
        // returns 0 for it even when inverted.
        if (lanes) {
            // Repeating the last x gives the spare lanes defined input; their results are never
            // read.
            for (int m = misses; m < misses + kDabRunSlack; ++m)
                miss_x[m] = miss_x[misses - 1];
            row.count = misses;
            coverage_row_(row, computed);
        } else {
            for (int m = 0; m < misses; ++m)
                computed[m] = freeze.Coverage(miss_x[m], ny);
        }
        for (int m = 0; m < misses; ++m) {
            const std::int32_t k = miss[m];
            const std::uint64_t key = NodeKey(i0 + k, j);
            if (pending)
                pending->emplace_back(key, computed[m]);
            else
                Store(key, computed[m]);
            // Filled even when Store refused the value at the cap; that node is just computed
            // again next time.
            keep[k] = 1.0f - computed[m];
        }
    }
}

CoverageCache::Block &CoverageCache::BlockFor(std::uint64_t block_key)
{
    std::unique_ptr<Block> &block = blocks_[block_key];
    if (!block)
        block.reset(new Block());
    return *block;
}

// The first value wins, so a node that two bands computed counts once in entries_.
void CoverageCache::Remember(Block &block, std::uint64_t key, float coverage)
{
    const int n = PlaceInBlock(key);
    std::uint64_t &word = block.known[n >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (n & 63);
    if (!(word & bit)) {
        word |= bit;
        block.coverage[n] = coverage;
        ++entries_;
    }
}

bool CoverageCache::Store(std::uint64_t key, float coverage)
{
    // Tested before BlockFor, so a full cache allocates no further blocks.
    if (entries_ >= cap_)
        return false;
    Remember(BlockFor(BlockKey(key)), key, coverage);
    return true;
}

void CoverageCache::Add(const std::vector<Entry> &pending)
{
    // A band's values come a row at a time: runs of them share a block.
    Block *block = nullptr;
    std::uint64_t block_key = 0;
    for (const Entry &entry : pending) {
        if (entries_ >= cap_)
            return;
        if (!block || BlockKey(entry.first) != block_key) {
            block_key = BlockKey(entry.first);
            block = &BlockFor(block_key);
        }
        Remember(*block, entry.first, entry.second);
    }
}

}  // namespace mv

// Freeze coverage of the nodes one stroke has painted, so that each node's
// coverage is computed once per stroke. Bands read the cache side by side and
// collect what they computed; the calling thread adds it after the dab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dab_lanes.h"
#include "freeze_shape.h"
#include "mv_frame.h"

namespace mv {

// The outline of `shape` for CoverageRowFn (dab_lanes.h): everything but the
// row's y and points.
CoverageRow OutlineRow(const FreezeShape &shape);

// Coverage cache entries of one stroke at most.
constexpr std::size_t kCoverageCacheCap = 0x400000;

class CoverageCache {
public:
    using Entry = std::pair<std::uint64_t, float>;

    CoverageCache();

    // 1 - the coverage of the `count` nodes (i0 + k, j) at field points
    // ((i0 + k) * spacing, ny), into keep[k], each block looked up once: a
    // coverage remembered, or computed from `freeze`. A computed value goes
    // to `pending` when given (a band; the cache is only read), else into
    // the cache while below its cap. An outline's coverage is computed in
    // lanes, with the bits of FreezeShape::Coverage.
    void KeepRun(const FreezeShape &freeze, std::int32_t i0, std::int32_t count, std::int32_t j, float spacing,
                 float ny, std::vector<Entry> *pending, float *keep);
    // Adds a band's computed values; stops at the cap.
    void Add(const std::vector<Entry> &pending);

    std::size_t size() const { return entries_; }
    std::size_t cap() const { return cap_; }
    void set_cap(std::size_t cap) { cap_ = cap; }

private:
    // The coverages of one 16 x 16 block of nodes, aligned like the field's
    // tiles, and which of them are known.
    struct Block {
        std::uint64_t known[MV_TILE_NODES / 64] = {};
        float coverage[MV_TILE_NODES];
    };
    // Stores a computed coverage; false at the cap.
    bool Store(std::uint64_t key, float coverage);
    Block &BlockFor(std::uint64_t block_key);
    // Marks node `key` of `block` known with `coverage` unless it is.
    void Remember(Block &block, std::uint64_t key, float coverage);

    std::unordered_map<std::uint64_t, std::unique_ptr<Block>> blocks_;
    // An outline's coverage in the lanes of the CPU kernel choice made when
    // the cache was created.
    CoverageRowFn coverage_row_;
    std::size_t entries_ = 0;
    std::size_t cap_ = kCoverageCacheCap;
};

}  // namespace mv

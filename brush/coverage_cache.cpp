#include "coverage_cache.h"

namespace mv {
namespace {

std::uint64_t NodeKey(std::int32_t i, std::int32_t j)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) << 32) | static_cast<std::uint32_t>(i);
}

// The block of a node key, and the node's place in it.
std::uint64_t BlockKey(std::uint64_t key)
{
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

CoverageCache::CoverageCache() { blocks_.max_load_factor(1.0f); }

void CoverageCache::KeepRun(const FreezeShape &freeze, std::int32_t i0, std::int32_t count, std::int32_t j,
                            float spacing, float ny, std::vector<Entry> *pending, float *keep)
{
    const Block *block = nullptr;
    std::uint64_t block_key = 0;
    bool looked_up = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t i = i0 + k;
        const std::uint64_t key = NodeKey(i, j);
        if (!looked_up || BlockKey(key) != block_key) {
            block_key = BlockKey(key);
            const auto found = blocks_.find(block_key);
            block = found != blocks_.end() ? found->second.get() : nullptr;
            looked_up = true;
        }
        const int n = PlaceInBlock(key);
        float coverage;
        if (block && (block->known[n >> 6] >> (n & 63) & 1u)) {
            coverage = block->coverage[n];
        } else {
            coverage = freeze.Coverage(static_cast<float>(i) * spacing, ny);
            if (pending) {
                pending->emplace_back(key, coverage);
            } else {
                Store(key, coverage);
                looked_up = false;  // the block may be new
            }
        }
        keep[k] = 1.0f - coverage;
    }
}

CoverageCache::Block &CoverageCache::BlockFor(std::uint64_t block_key)
{
    std::unique_ptr<Block> &block = blocks_[block_key];
    if (!block)
        block.reset(new Block());
    return *block;
}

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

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

float CoverageCache::Coverage(const FreezeShape &freeze, std::int32_t i, std::int32_t j, float nx, float ny,
                              std::vector<Entry> *pending)
{
    const std::uint64_t key = NodeKey(i, j);
    const auto found = blocks_.find(BlockKey(key));
    if (found != blocks_.end()) {
        const Block &block = *found->second;
        const int n = PlaceInBlock(key);
        if (block.known[n >> 6] >> (n & 63) & 1u)
            return block.coverage[n];
    }
    const float coverage = freeze.Coverage(nx, ny);
    if (pending)
        pending->emplace_back(key, coverage);
    else
        Store(key, coverage);
    return coverage;
}

bool CoverageCache::Store(std::uint64_t key, float coverage)
{
    if (entries_ >= cap_)
        return false;
    std::unique_ptr<Block> &block = blocks_[BlockKey(key)];
    if (!block)
        block.reset(new Block());
    const int n = PlaceInBlock(key);
    std::uint64_t &word = block->known[n >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (n & 63);
    if (!(word & bit)) {
        word |= bit;
        block->coverage[n] = coverage;
        ++entries_;
    }
    return true;
}

void CoverageCache::Add(const std::vector<Entry> &pending)
{
    for (const Entry &entry : pending)
        if (!Store(entry.first, entry.second))
            return;
}

}  // namespace mv

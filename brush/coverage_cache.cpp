/*
 * Maps a node's packed index pair to its freeze coverage; a lookup with a pending list leaves the
 * map alone, so bands can share it until Add runs on one thread.
 */
#include "coverage_cache.h"

namespace mv {
namespace {

std::uint64_t NodeKey(std::int32_t i, std::int32_t j)
{
    // Casting i to unsigned first keeps a negative i from sign-extending over j's half of the key.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(j)) << 32) | static_cast<std::uint32_t>(i);
}

}  // namespace

CoverageCache::CoverageCache() { entries_.max_load_factor(1.0f); }

float CoverageCache::Coverage(const FreezeShape &freeze, std::int32_t i, std::int32_t j, float nx, float ny,
                              std::vector<Entry> *pending)
{
    const std::uint64_t key = NodeKey(i, j);
    const auto found = entries_.find(key);
    if (found != entries_.end())
        return found->second;
    const float coverage = freeze.Coverage(nx, ny);
    if (pending)
        pending->emplace_back(key, coverage);
    else if (entries_.size() < cap_)
        entries_.emplace(key, coverage);
    return coverage;
}

void CoverageCache::Add(const std::vector<Entry> &pending)
{
    for (const Entry &entry : pending) {
        if (entries_.size() >= cap_)
            return;
        entries_.emplace(entry.first, entry.second);
    }
}

}  // namespace mv

#include "output_buffers.h"

#include <algorithm>
#include <utility>

namespace mv {
namespace headless {

bool OutputBuffers::Take(Image &image)
{
    const std::size_t need = image.ByteCount();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The smallest kept buffer that holds the image, so a small frame
        // does not take the buffer a big one needs.
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->size() >= need && (best == kept_.end() || it->size() < best->size()))
                best = it;
        if (best != kept_.end()) {
            image.bytes = std::move(*best);
            kept_.erase(best);
            // Shrinking writes nothing.
            image.bytes.resize(need);
            return true;
        }
    }
    image.bytes.assign(need, 0);
    return false;
}

void OutputBuffers::GiveBack(std::vector<std::uint8_t> &&bytes)
{
    if (bytes.empty())
        return;
    std::vector<std::uint8_t> kept = std::move(bytes);
    std::lock_guard<std::mutex> guard(lock_);
    if (kept_.size() >= kKept) {
        // Keep the biggest buffers.
        auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                         [](const auto &a, const auto &b) { return a.size() < b.size(); });
        if (smallest->size() >= kept.size())
            return;
        *smallest = std::move(kept);
        return;
    }
    kept_.push_back(std::move(kept));
}

}  // namespace headless
}  // namespace mv

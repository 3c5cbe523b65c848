/*
 * Builds tinted or byte-reversed pixel buffers once and hands out pointers into a mutex-guarded
 * map that owns them. TintMask and ReorderedBgra share that map, keyed by source address, packed
 * colour and byte order. Only TintMask limits its growth, and its clear also frees the buffers
 * ReorderedBgra returned.
 */
#include "sprite_cache.h"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace mv {
namespace {

using CacheKey = std::tuple<const std::uint8_t *, std::uint32_t, bool>;

// Map nodes stay put when others are inserted, so a returned data pointer survives later additions
// and ends only with a clear.
struct SpriteCache {
    std::mutex lock;
    std::map<CacheKey, std::vector<std::uint8_t>> entries;
};

SpriteCache &Cache()
{
    static SpriteCache cache;
    return cache;
}

std::uint32_t KeyComponent(float c)
{
    // Written as a negated test so that NaN also yields 0.
    if (!(c > 0.0f))
        return 0;
    if (c > 1.0f)
        c = 1.0f;
    return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

std::uint8_t ToByte(float v)
{
    const float scaled = v * 255.0f + 0.5f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(scaled);
}

}  // namespace

std::uint32_t TintKey(const DRAWBOT_ColorRGBA &colour)
{
    return KeyComponent(colour.red) << 24 | KeyComponent(colour.green) << 16 | KeyComponent(colour.blue) << 8 |
           KeyComponent(colour.alpha);
}

const std::uint8_t *TintMask(const std::uint8_t *mask, int w, int h, const DRAWBOT_ColorRGBA &colour, bool bgra)
{
    if (!mask || w <= 0 || h <= 0)
        return nullptr;
    SpriteCache &cache = Cache();
    // Width and height are not in the key, so a mask address must keep its size and content while
    // cached. Colours that round to the same key share the pixels of the first one asked for.
    const CacheKey key(mask, TintKey(colour), bgra);
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.entries.find(key);
    if (found != cache.entries.end())
        return found->second.data();

    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<std::uint8_t> pixels(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // Colour is multiplied by the final alpha: coverage 128 at alpha 0.5 gives a of about
        // 0.251, so pa is 64 and a red of 0.5 is stored as 32.
        const float a = static_cast<float>(mask[i]) / 255.0f * colour.alpha;
        const std::uint8_t pa = ToByte(a), pr = ToByte(colour.red * a), pg = ToByte(colour.green * a),
                           pb = ToByte(colour.blue * a);
        std::uint8_t *p = &pixels[i * 4];
        if (bgra) {
            p[0] = pb, p[1] = pg, p[2] = pr, p[3] = pa;
        } else {
            p[0] = pa, p[1] = pr, p[2] = pg, p[3] = pb;
        }
    }
    // Clearing comes before the insertion, so the new buffer survives it. With 513 entries held,
    // the next miss drops them all and leaves one.
    if (cache.entries.size() > kSpriteCacheLimit)
        cache.entries.clear();
    return cache.entries.emplace(key, std::move(pixels)).first->second.data();
}

const std::uint8_t *ReorderedBgra(const std::uint8_t *bgra, int w, int h)
{
    if (!bgra || w <= 0 || h <= 0)
        return nullptr;
    SpriteCache &cache = Cache();
    // This equals TintMask's key for opaque white in ARGB order, so one address must not go to
    // both functions.
    const CacheKey key(bgra, 0xFFFFFFFFu, false);
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.entries.find(key);
    if (found != cache.entries.end())
        return found->second.data();
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; i += 4) {
        pixels[i] = bgra[i + 3];
        pixels[i + 1] = bgra[i + 2];
        pixels[i + 2] = bgra[i + 1];
        pixels[i + 3] = bgra[i];
    }
    return cache.entries.emplace(key, std::move(pixels)).first->second.data();
}

std::size_t SpriteCacheSize()
{
    SpriteCache &cache = Cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.entries.size();
}

}  // namespace mv

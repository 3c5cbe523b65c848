// The process-wide cache of tinted masks and the re-ordered logo, so a
// redraw of the Effect Controls controls makes no pixels it made before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "merivane_sdk.h"

namespace mv {

constexpr std::size_t kSpriteCacheLimit = 512;

// The tint's cache key: each component limited to at most 1 and, when above
// 0, scaled to trunc(c * 255 + 0.5); red << 24 | green << 16 | blue << 8 | alpha.
std::uint32_t TintKey(const DRAWBOT_ColorRGBA &colour);

// w x h premultiplied pixels of `colour` with the mask's coverage as alpha,
// in blue, green, red, alpha order when `bgra`, else alpha, red, green, blue.
// The buffer stays valid until a later TintMask empties the cache.
const std::uint8_t *TintMask(const std::uint8_t *mask, int w, int h, const DRAWBOT_ColorRGBA &colour, bool bgra);

// The BGRA pixels with the four bytes of every pixel reversed (ARGB), cached.
const std::uint8_t *ReorderedBgra(const std::uint8_t *bgra, int w, int h);

std::size_t SpriteCacheSize();

}  // namespace mv

// Geometry and pixels of the pictures the Effect Controls controls draw: the
// header's sprites at scale 1 and 2 and the tool icons at 24 and 48 pixels.
// The pixels are generated at build time (make_sprites.cpp); this header is
// shared by the generator and the module, so both agree on every size.
#pragma once

#include <cstdint>

namespace mv {

// One header image; x, y, w, h in control pixels of its scale.
struct HeaderSprite {
    int scale;
    const char *name;
    int x, y, w, h;
    bool bgra;  // 32-bit premultiplied blue, green, red, alpha; else 8-bit coverage
};

constexpr int kHeaderSpriteCount = 8;
constexpr HeaderSprite kHeaderSprites[kHeaderSpriteCount] = {
    {1, "text", 65, 10, 61, 14, false},   {1, "dim", 64, 13, 155, 26, false}, {1, "link", 140, 27, 112, 12, false},
    {1, "logo", 6, 9, 49, 28, true},      {2, "text", 130, 20, 121, 28, false}, {2, "dim", 129, 27, 307, 50, false},
    {2, "link", 280, 55, 223, 22, false}, {2, "logo", 12, 18, 98, 56, true},
};

constexpr int kToolIconCount = 11;
constexpr int kToolIconSmall = 24;
constexpr int kToolIconLarge = 48;

// Generated: the pixels of kHeaderSprites[i], row by row, top row first.
extern const std::uint8_t *const kHeaderSpritePixels[kHeaderSpriteCount];
// Generated: 11 icons of S x S coverage bytes, one after the other, in tool order.
extern const std::uint8_t kToolIcons24[kToolIconCount * kToolIconSmall * kToolIconSmall];
extern const std::uint8_t kToolIcons48[kToolIconCount * kToolIconLarge * kToolIconLarge];

// The icon of tool 0..10 at 24 or 48 pixels; null for anything else.
inline const std::uint8_t *ToolIcon(int tool, int size)
{
    if (tool < 0 || tool >= kToolIconCount)
        return nullptr;
    if (size == kToolIconSmall)
        return kToolIcons24 + tool * kToolIconSmall * kToolIconSmall;
    if (size == kToolIconLarge)
        return kToolIcons48 + tool * kToolIconLarge * kToolIconLarge;
    return nullptr;
}

}  // namespace mv

/*
 * Converts alpha-first pixels of three depths into native 32-bit words with alpha in the top byte.
 * ToScreenRows picks a loop per depth and runs each row through the matching helper. It writes
 * only rows that exist in the image, so separate bands of one frame can be converted
 * independently.
 */
#include "screen_image.h"

#include <algorithm>
#include <cstring>

namespace mv {
namespace headless {
namespace {

inline std::uint32_t Word(int a, int r, int g, int b)
{
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// A, R, G, B bytes read as one native word: on a little-endian machine the
// word's bytes are the wanted word's in reverse order.
inline std::uint32_t FromBytes(const std::uint8_t *p, bool little_endian)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if (!little_endian)
        return v;
    // Bytes 11 22 33 44 (hex) load as 0x44332211 on a little-endian machine and leave here as
    // 0x11223344.
    return (v << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

bool LittleEndian()
{
    const std::uint32_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Adding half the divisor rounds to nearest: 16384 gives 128 and 32768 gives 255. Values above
// 32768 are capped first, or the result would spill into the neighbouring channel.
inline int From16(std::uint16_t v) { return (std::min<int>(v, 32768) * 255 + 16384) / 32768; }

inline int FromFloat(float v)
{
    // The negated test also catches NaN, which fails every comparison and must not reach the cast
    // to int.
    if (!(v > 0.0f))
        return 0;
    return v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f);
}

}  // namespace

void ToScreenRows(const Image &image, A_long y0, A_long y1, std::uint8_t *dst, std::ptrdiff_t bytes_per_line)
{
    static const bool little_endian = LittleEndian();
    y0 = std::max<A_long>(y0, 0);
    y1 = std::min(y1, image.height);
    for (A_long y = y0; y < y1; ++y) {
        auto *out = reinterpret_cast<std::uint32_t *>(dst + y * bytes_per_line);
        const std::uint8_t *row = image.Row(y);
        switch (image.depth) {
        case Depth8:
            for (A_long x = 0; x < image.width; ++x)
                out[x] = FromBytes(row + 4 * x, little_endian);
            break;
        case Depth16:
            for (A_long x = 0; x < image.width; ++x) {
                std::uint16_t p[4];
                std::memcpy(p, row + 8 * x, sizeof p);
                out[x] = Word(From16(p[0]), From16(p[1]), From16(p[2]), From16(p[3]));
            }
            break;
        default:
            for (A_long x = 0; x < image.width; ++x) {
                float p[4];
                std::memcpy(p, row + 16 * x, sizeof p);
                out[x] = Word(FromFloat(p[0]), FromFloat(p[1]), FromFloat(p[2]), FromFloat(p[3]));
            }
            break;
        }
    }
}

}  // namespace headless
}  // namespace mv

#include "frame_image.h"

#include <algorithm>
#include <cstring>

namespace mv {
namespace studio {
namespace {

inline int From16(std::uint16_t v) { return (std::min<int>(v, 32768) * 255 + 16384) / 32768; }

inline int FromFloat(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f);
}

}  // namespace

QImage ToQImage(const headless::Image &image)
{
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    for (A_long y = 0; y < image.height; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        const std::uint8_t *row = image.Row(y);
        switch (image.depth) {
        case Depth8:
            for (A_long x = 0; x < image.width; ++x) {
                const std::uint8_t *p = row + 4 * x;
                dst[x] = qRgba(p[1], p[2], p[3], p[0]);
            }
            break;
        case Depth16:
            for (A_long x = 0; x < image.width; ++x) {
                std::uint16_t p[4];
                std::memcpy(p, row + 8 * x, sizeof p);
                dst[x] = qRgba(From16(p[1]), From16(p[2]), From16(p[3]), From16(p[0]));
            }
            break;
        default:
            for (A_long x = 0; x < image.width; ++x) {
                float p[4];
                std::memcpy(p, row + 16 * x, sizeof p);
                dst[x] = qRgba(FromFloat(p[1]), FromFloat(p[2]), FromFloat(p[3]), FromFloat(p[0]));
            }
            break;
        }
    }
    return out;
}

}  // namespace studio
}  // namespace mv

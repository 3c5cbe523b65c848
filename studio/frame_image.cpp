#include "frame_image.h"

#include "screen_image.h"

namespace mv {
namespace studio {

QImage ToQImage(const headless::Image &image)
{
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    if (out.isNull())
        return out;
    headless::ToScreen(image, out.bits(), out.bytesPerLine());
    return out;
}

}  // namespace studio
}  // namespace mv

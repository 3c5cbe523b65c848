/*
 * Converts host images to QImage; ToQImage allocates the picture and shares FillPicture's pixel
 * conversion.
 */
#include "frame_image.h"

#include "screen_image.h"

namespace mv {
namespace studio {

QImage ToQImage(const headless::Image &image)
{
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    // An empty size or failed allocation gives a null image, with no pixels to write.
    if (!out.isNull())
        FillPicture(image, out);
    return out;
}

void FillPicture(const headless::Image &image, QImage &picture)
{
    headless::ToScreen(image, picture.bits(), picture.bytesPerLine());
}

}  // namespace studio
}  // namespace mv

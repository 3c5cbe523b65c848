#include "frame_image.h"

#include "screen_image.h"

namespace mv {
namespace studio {

void FillPicture(const headless::Image &image, QImage &picture)
{
    headless::ToScreen(image, picture.bits(), picture.bytesPerLine());
}

}  // namespace studio
}  // namespace mv

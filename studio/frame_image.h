// Host images (alpha first, straight colour, 8, 16 or 32-bit float) as
// images the window can draw.
#pragma once

#include <QImage>

#include "render.h"

namespace mv {
namespace studio {

// Straight-alpha ARGB32; float values are clamped to 0..1.
QImage ToQImage(const headless::Image &image);

// The same into `picture`, an ARGB32 image of the image's size that no other
// QImage shares (else writing would copy it first).
void FillPicture(const headless::Image &image, QImage &picture);

}  // namespace studio
}  // namespace mv

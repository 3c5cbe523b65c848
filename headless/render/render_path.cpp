/*
 * Prepares a render's output image and the host-memory world over it: size first, then pixels,
 * then position, then the world.
 */
#include "render_path.h"

#include "output_buffers.h"
#include "render_worlds.h"

namespace mv {
namespace headless {

PF_EffectWorld RenderPath::ShapeOutput(Image &image, const PF_LRect &rect, PixelDepth depth, A_long row_padding,
                                       bool format_fails)
{
    image.Shape(rect.right - rect.left, rect.bottom - rect.top, depth, row_padding);
    recycled_ = buffers_.Take(image);
    // WorldOver adds these origins to its own offset, so they must be set before it runs.
    image.origin_x = rect.left;
    image.origin_y = rect.top;
    PF_EffectWorld world = WorldOver(image, 0, 0, image.width, image.height);
    SetFormatQueryFails(world, format_fails);
    return world;
}

}  // namespace headless
}  // namespace mv

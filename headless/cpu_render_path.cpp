/*
 * Implements the render path that works on images in host memory, describing the input region and
 * the output image as effect worlds. Both worlds are members, so the pointers handed out last as
 * long as the path, and the next Input or Output call overwrites what they show.
 */
#include "output_buffers.h"
#include "render_path.h"
#include "render_worlds.h"

namespace mv {
namespace headless {
namespace {

class CpuPath : public RenderPath {
public:
    explicit CpuPath(OutputBuffers &buffers) : buffers_(buffers) {}

    PF_Err Input(const Image &layer, const PF_LRect &r, PF_EffectWorld **pixels) override
    {
        input_ = WorldOver(layer, r.left, r.top, r.right - r.left, r.bottom - r.top);
        *pixels = &input_;
        return PF_Err_NONE;
    }

    PF_Err Output(Image &image, const PF_LRect &r, PixelDepth layer_depth, A_long row_padding, bool format_fails,
                  PF_EffectWorld **out) override
    {
        // The image gets its size and depth before Take and WorldOver use it.
        image.Shape(r.right - r.left, r.bottom - r.top, layer_depth, row_padding);
        recycled_ = buffers_.Take(image);
        // Places the image's first pixel at the corner of r.
        image.origin_x = r.left;
        image.origin_y = r.top;
        output_ = WorldOver(image, 0, 0, image.width, image.height);
        SetFormatQueryFails(output_, format_fails);
        *out = &output_;
        return PF_Err_NONE;
    }

    void Finish(Image &) override {}

private:
    OutputBuffers &buffers_;
    PF_EffectWorld input_{};
    PF_EffectWorld output_{};
};

}  // namespace

std::unique_ptr<RenderPath> CpuRenderPath(OutputBuffers &buffers) { return std::make_unique<CpuPath>(buffers); }

}  // namespace headless
}  // namespace mv

/*
 * Hands the effect the worlds that WorldOver and ShapeOutput build from host images, with no
 * device copy between, so Finish has nothing left to do.
 */
#include "render_path.h"
#include "render_worlds.h"

namespace mv {
namespace headless {
namespace {

class CpuPath : public RenderPath {
public:
    explicit CpuPath(OutputBuffers &buffers) : RenderPath(buffers) {}

    PF_Err Input(const Image &layer, const PF_LRect &r, PF_EffectWorld **pixels) override
    {
        input_ = WorldOver(layer, r.left, r.top, r.right - r.left, r.bottom - r.top);
        *pixels = &input_;
        return PF_Err_NONE;
    }

    PF_Err Output(Image &image, const PF_LRect &r, PixelDepth layer_depth, A_long row_padding, bool format_fails,
                  PF_EffectWorld **out) override
    {
        output_ = ShapeOutput(image, r, layer_depth, row_padding, format_fails);
        *out = &output_;
        return PF_Err_NONE;
    }

    void Finish(Image &) override {}

private:
    // The effect is given pointers to these two members, so a world lasts until the next Input or
    // Output call overwrites it, or until the path is destroyed.
    PF_EffectWorld input_{};
    PF_EffectWorld output_{};
};

}  // namespace

std::unique_ptr<RenderPath> CpuRenderPath(OutputBuffers &buffers) { return std::make_unique<CpuPath>(buffers); }

}  // namespace headless
}  // namespace mv

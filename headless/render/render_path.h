// Where the pixels of one smart render live: the CPU path hands the effect
// worlds in host memory (the layer where it lies, the output in a buffer
// of the renderer's), the GPU path worlds on a GPU device (the layer
// uploaded, the output read back after the command).
#pragma once

#include <memory>

#include "image.h"
#include "merivane_sdk.h"

namespace mv {
namespace headless {

class GpuDevices;
class OutputBuffers;

class RenderPath {
public:
    virtual ~RenderPath() = default;
    // The layer's pixels inside `rect` (render pixels, not empty).
    virtual PF_Err Input(const Image &layer, const PF_LRect &rect, PF_EffectWorld **pixels) = 0;
    // Shapes `image` for `rect` (not empty), gives it pixels and hands the
    // effect the output world. `format_fails`: the world's format query
    // runs out of memory.
    virtual PF_Err Output(Image &image, const PF_LRect &rect, PixelDepth layer_depth, A_long row_padding,
                          bool format_fails, PF_EffectWorld **out) = 0;
    // After the render command: the output's pixels in the image.
    virtual void Finish(Image &image) = 0;
    // The output's buffer held an earlier frame's pixels.
    bool output_recycled() const { return recycled_; }

protected:
    explicit RenderPath(OutputBuffers &buffers) : buffers_(buffers) {}
    // Shapes `image` for `rect` at `depth`, with pixels from the renderer's
    // buffers, and returns the host world over it.
    PF_EffectWorld ShapeOutput(Image &image, const PF_LRect &rect, PixelDepth depth, A_long row_padding,
                               bool format_fails);

private:
    OutputBuffers &buffers_;
    bool recycled_ = false;
};

std::unique_ptr<RenderPath> CpuRenderPath(OutputBuffers &buffers);
// `input_unnamed`: the input world is one the device suite has no memory
// for, as when the host could not bring the layer to the device.
std::unique_ptr<RenderPath> GpuRenderPath(GpuDevices &devices, bool input_unnamed, OutputBuffers &buffers);

}  // namespace headless
}  // namespace mv

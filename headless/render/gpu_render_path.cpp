/*
 * Renders through GPU worlds: Input uploads the layer area, Output creates the world to render
 * into, and Finish downloads that world into the output image. Each step first sets up a host
 * world, which is what the caller's pointer shows when the device step is skipped or fails. Finish
 * needs the image that Output shaped, because it writes with that image's row bytes.
 */
#include <stdexcept>
#include <string>

#include "gpu_device.h"
#include "render_path.h"
#include "render_worlds.h"

namespace mv {
namespace headless {
namespace {

class GpuPath : public RenderPath {
public:
    GpuPath(GpuDevices &devices, bool input_unnamed, OutputBuffers &buffers)
        : RenderPath(buffers), devices_(devices), input_unnamed_(input_unnamed)
    {
    }
    ~GpuPath() override
    {
        devices_.DisposeWorld(input_);
        devices_.DisposeWorld(output_);
    }
    // The destructor disposes both device worlds, so a copy would dispose them twice.
    GpuPath(const GpuPath &) = delete;
    GpuPath &operator=(const GpuPath &) = delete;

    PF_Err Input(const Image &layer, const PF_LRect &r, PF_EffectWorld **pixels) override
    {
        host_input_ = WorldOver(layer, r.left, r.top, r.right - r.left, r.bottom - r.top);
        *pixels = &host_input_;
        // In this mode the effect gets the host world and nothing is uploaded, yet the call still
        // succeeds.
        if (input_unnamed_)
            return PF_Err_NONE;
        const PF_EffectWorld &in = host_input_;
        const int bits = layer.depth == Depth8 ? 8 : layer.depth == Depth16 ? 16 : 32;
        std::string error;
        // A repeated Input call replaces the earlier upload, so pointers handed out before are
        // stale.
        devices_.DisposeWorld(input_);
        input_ = devices_.UploadArgb(in.data, in.rowbytes, in.width, in.height, bits, &error);
        if (!input_)
            return PF_Err_OUT_OF_MEMORY;
        // UploadArgb receives only pixels and dimensions, so the origin has to be carried over by
        // hand.
        input_->origin_x = in.origin_x;
        input_->origin_y = in.origin_y;
        *pixels = input_;
        return PF_Err_NONE;
    }

    PF_Err Output(Image &image, const PF_LRect &r, PixelDepth, A_long row_padding, bool format_fails,
                  PF_EffectWorld **out) override
    {
        // Read back at 32-bit float whatever the layer's depth.
        host_output_ = ShapeOutput(image, r, Depth32f, row_padding, format_fails);
        *out = &host_output_;
        std::string error;
        devices_.DisposeWorld(output_);
        // The size is read from the image after ShapeOutput has run, so this order matters.
        output_ = devices_.NewWorld(image.width, image.height, &error);
        if (!output_)
            return PF_Err_OUT_OF_MEMORY;
        output_->origin_x = r.left;
        output_->origin_y = r.top;
        *out = output_;
        return PF_Err_NONE;
    }

    void Finish(Image &image) override
    {
        // Without an output world, because Output never ran or failed, the image is left as it is.
        if (!output_)
            return;
        std::string error;
        if (!devices_.DownloadArgb(output_, image.bytes.data(), image.rowbytes, &error))
            throw std::runtime_error("cannot read the GPU output back: " + error);
    }

private:
    // Must outlive this path, whose destructor still calls it.
    GpuDevices &devices_;
    bool input_unnamed_;
    PF_EffectWorld host_input_{};
    PF_EffectWorld host_output_{};
    PF_EffectWorld *input_ = nullptr;
    PF_EffectWorld *output_ = nullptr;
};

}  // namespace

std::unique_ptr<RenderPath> GpuRenderPath(GpuDevices &devices, bool input_unnamed, OutputBuffers &buffers)
{
    return std::make_unique<GpuPath>(devices, input_unnamed, buffers);
}

}  // namespace headless
}  // namespace mv

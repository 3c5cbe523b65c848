// The headless host's render side: layers as alpha-first images with padded
// rows at 8, 16 (full scale 32768) or 32-bit float, the smart pre-render and
// smart render with their callbacks, the legacy render with its origins,
// downsampled renders, an abort check that trips after a number of polls and
// several frames rendered at once on host threads.
//
// Parameter values come from the Host at each request's time (arbitrary data
// between keyframes through the effect's interpolation); point values are
// delivered scaled to the render resolution, as the compositing host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gpu_device.h"
#include "host.h"
#include "image.h"
#include "merivane_sdk.h"
#include "module.h"
#include "output_buffers.h"

namespace mv {
namespace headless {

// The full-resolution layer image at a time (model time units).
using LayerSource = std::function<std::shared_ptr<const Image>(A_long time)>;

// A full-resolution rectangle big enough for every output the effect can make.
constexpr PF_LRect kWholeRequest{-268435456, -268435456, 268435456, 268435456};

struct RenderSpec {
    A_long time = 0;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    // Output request in render pixels; the default asks for everything.
    PF_LRect request = kWholeRequest;
    // checkout_layer_pixels answers success with no image.
    bool input_missing = false;
    // The abort check reports a cancel from poll number N + 1 on (-1: never).
    long abort_after_polls = -1;
    // The abort check also reports a cancel once this flag is set, as when an
    // interactive host has a newer frame to show (null: never).
    const std::atomic<bool> *cancel = nullptr;
    PF_GPU_Framework what_gpu = PF_GPU_Framework_NONE;
    A_long row_padding = 16;
    // checkout_param refuses this parameter index (-1: none).
    A_long refuse_param = -1;
    // Errors the smart-render callbacks answer instead of their work.
    PF_Err layer_checkout_err = PF_Err_NONE;
    PF_Err pixels_checkout_err = PF_Err_NONE;
    PF_Err output_checkout_err = PF_Err_NONE;
    // The output world's pixel format query runs out of memory.
    bool output_out_of_memory = false;
};

// Where a smart render's time went, seen from the host's side of the
// effect's callbacks (seconds).
struct RenderTimes {
    double pre_render = 0;  // the pre-render command
    double settings = 0;    // render command to the input checkout: parameters read
    double host = 0;        // the host's own work in the pixel and output checkouts
    double table = 0;       // output checkout to the first abort poll: frame record, field table, first band
    double kernel = 0;      // first abort poll to the end of the command
    double arb_copy = 0;    // copies of arbitrary data made for the render, both commands
};

struct RenderOutcome {
    PF_Err pre_render_err = PF_Err_NONE;
    PF_Err render_err = PF_Err_NONE;
    // What the effect asked of its input, and what the host answered.
    PF_RenderRequest input_request{};
    PF_CheckoutResult input_checkout{};
    int layer_checkouts = 0;
    PF_PreRenderOutput pre_render{};
    bool input_checked_in = false;
    bool sent_gpu = false;
    long abort_polls = 0;
    // Seconds the effect spent in the smart render command, less the host's
    // own work in the pixel and output checkouts (allocating the worlds,
    // bringing the layer to a GPU device), which a compositing host has
    // mostly done before it asks.
    double render_seconds = 0;
    RenderTimes times;
    // The result rectangle's pixels (origin in render pixels); empty when the
    // effect produced nothing. Give it back with Renderer::Recycle once done
    // with it, and a later output reuses its buffer.
    Image output;
    PF_Err err() const { return pre_render_err != PF_Err_NONE ? pre_render_err : render_err; }
};

struct LegacySpec {
    A_long time = 0;
    PF_RationalScale downsample_x{1, 1};
    PF_RationalScale downsample_y{1, 1};
    A_long output_origin_x = 0;
    A_long output_origin_y = 0;
    A_long pre_effect_source_origin_x = 0;
    A_long pre_effect_source_origin_y = 0;
    // Output size; 0 takes the layer's size at render resolution.
    A_long width = 0;
    A_long height = 0;
    long abort_after_polls = -1;
    A_long row_padding = 16;
};

struct LegacyOutcome {
    PF_Err err = PF_Err_NONE;
    Image output;
    long abort_polls = 0;
};

// Renders through a Host whose parameters are set up. The Host is used under
// its own lock (Host::With), so renders may run on several threads at once.
class Renderer {
public:
    Renderer(Host &host, Module &module);
    ~Renderer();
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // The layer at every time: full-res images, or images already brought to
    // the render resolution of scale read_x by read_y (read reduced from files
    // too large to hold whole), in which case renders at any other downsample
    // fail.
    void SetLayer(LayerSource source, PF_RationalScale read_x = {1, 1}, PF_RationalScale read_y = {1, 1});
    // One image at every time.
    void SetLayerImage(std::shared_ptr<const Image> image, PF_RationalScale read_x = {1, 1},
                       PF_RationalScale read_y = {1, 1});

    // PF_Cmd_SMART_PRE_RENDER, then PF_Cmd_SMART_RENDER (or _GPU when the
    // effect offered it for the requested framework).
    RenderOutcome Render(const RenderSpec &spec);
    // PF_Cmd_RENDER with the host's output and pre-effect source origins.
    LegacyOutcome RenderLegacy(const LegacySpec &spec);
    // Each spec on its own host thread, all at once; outcomes in spec order.
    std::vector<RenderOutcome> RenderConcurrently(const std::vector<RenderSpec> &specs);

    // GPU smart renders take their worlds from this device: the input is
    // uploaded as B, G, R, A floats and the output read back into the
    // outcome at 32-bit float. Without it, they get host-memory worlds.
    void SetGpuDevices(GpuDevices *devices) { gpu_ = devices; }
    // The GPU input world is one the device suite has no memory for, as
    // when the host could not bring the layer to the device.
    void SetGpuInputWithoutDevicePointer(bool on) { gpu_input_unnamed_ = on; }

    // Renders check out their own copy of arbitrary-data values (made by the
    // effect's COPY) instead of the stored handle, as an interactive host
    // does: painting may then rewrite or replace the stored value while a
    // frame renders.
    void SetCopyArbitraryValues(bool on) { copy_arb_ = on; }

    // Keeps an output's pixel buffer for later outputs, so interactive
    // renders neither allocate nor clear a frame each time. An output in a
    // recycled buffer holds every pixel the effect wrote; after a failed
    // render it is cleared.
    void Recycle(Image &&output);

    // Calls fn(host) with the host's lock held (Host::With), which renders
    // take too: the host's state is shared by every render.
    template <class Fn>
    decltype(auto) WithHost(Fn &&fn)
    {
        return host_.With(std::forward<Fn>(fn));
    }

private:
    struct Call;
    friend struct Call;

    std::shared_ptr<const Image> LayerAt(A_long time, const PF_RationalScale &x, const PF_RationalScale &y);
    void PrepareInData(Call &call, A_long time, const PF_RationalScale &x, const PF_RationalScale &y);

    Host &host_;
    Module &module_;
    LayerSource layer_;
    PF_RationalScale layer_read_x_{1, 1}, layer_read_y_{1, 1};  // the scale layer_ gives images at
    // The last layer at a render resolution, kept while its full-resolution
    // image is the source's answer: interactive hosts render the same layer
    // again and again at one resolution.
    std::mutex scaled_lock_;
    std::shared_ptr<const Image> scaled_from_;
    PF_RationalScale scaled_x_{1, 1}, scaled_y_{1, 1};
    std::shared_ptr<const Image> scaled_;
    GpuDevices *gpu_ = nullptr;
    bool gpu_input_unnamed_ = false;
    std::atomic<bool> copy_arb_{false};
    OutputBuffers buffers_;
};

}  // namespace headless
}  // namespace mv

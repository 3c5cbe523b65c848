/*
 * Drives the effect's entry point through whole frames. Each render builds a Call on its own
 * stack, fills its input data from the host and the layer, and passes the Call's address as
 * `effect_ref`, so the effect's callbacks find their request again. A smart render runs the
 * pre-render first, because its result rectangles decide the output's size, then the render
 * command, and finally turns the callbacks' time marks into stage times. Concurrent renders share
 * the host, the scaled layer and the recycled buffers; the layer source is called without a lock.
 */
#include "render.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "render_call.h"
#include "render_worlds.h"

namespace mv {
namespace headless {
namespace {

// Rectangles that do not meet give an inverted result, not an empty one at the origin: columns 0
// to 10 against 20 to 30 give left 20, right 10. Users must test for right <= left or bottom <=
// top.
PF_LRect Intersect(const PF_LRect &a, const PF_LRect &b)
{
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Renderer::Renderer(Host &host, Module &module) : host_(host), module_(module)
{
    // The host's own world table is handed over before the broker starts offering the suite that
    // replaces it.
    SetOtherWorlds(host_.worlds().table());
    host_.broker().Provide(kPFWorldSuite, kPFWorldSuiteVersion2, RenderWorldSuite());
}

Renderer::~Renderer()
{
    // Undoes the constructor in reverse order: the broker offers the host's table again before the
    // other worlds are taken away. The host must therefore outlive the renderer.
    host_.broker().Provide(kPFWorldSuite, kPFWorldSuiteVersion2, host_.worlds().table());
    SetOtherWorlds(nullptr);
}

void Renderer::SetLayer(LayerSource source, PF_RationalScale read_x, PF_RationalScale read_y)
{
    // No lock guards these fields, so the layer may change only while no render is running. The
    // scaled copy needs no reset: it is matched by its full-resolution image.
    layer_ = std::move(source);
    layer_read_x_ = read_x;
    layer_read_y_ = read_y;
}

void Renderer::SetLayerImage(std::shared_ptr<const Image> image, PF_RationalScale read_x, PF_RationalScale read_y)
{
    // The lambda shares ownership and answers with the same pointer at every time, so one scaled
    // copy serves all frames.
    SetLayer([image](A_long) { return image; }, read_x, read_y);
}

void Renderer::Recycle(Image &&output) { buffers_.GiveBack(std::move(output.bytes)); }

std::shared_ptr<const Image> Renderer::LayerAt(A_long time, const PF_RationalScale &x, const PF_RationalScale &y)
{
    if (!layer_)
        throw std::logic_error("the renderer has no layer");
    // Called on the rendering thread, so with RenderConcurrently the source must stand several
    // calls at once.
    std::shared_ptr<const Image> full = layer_(time);
    if (!full)
        throw std::runtime_error("no layer image at time " + std::to_string(time));
    // Images read at a reduced scale are already at render resolution and go out as they are. A
    // layer read at 1/2 serves a render at 1/2, while one at 1/1 or 1/4 throws.
    if (ScaleOf(layer_read_x_) != 1.0 || ScaleOf(layer_read_y_) != 1.0) {
        if (ScaleOf(x) != ScaleOf(layer_read_x_) || ScaleOf(y) != ScaleOf(layer_read_y_))
            throw std::runtime_error("the layer was read at " + std::to_string(layer_read_x_.num) + "/" +
                                     std::to_string(layer_read_x_.den) + " of its size; it renders only at that scale");
        return full;
    }
    if (ScaleOf(x) == 1.0 && ScaleOf(y) == 1.0)
        return full;
    {
        std::lock_guard<std::mutex> guard(scaled_lock_);
        // Comparing pointers is enough to recognise the image: `scaled_from_` keeps it alive, so a
        // new image cannot turn up at the same address.
        if (scaled_ && scaled_from_ == full && ScaleOf(scaled_x_) == ScaleOf(x) && ScaleOf(scaled_y_) == ScaleOf(y))
            return scaled_;
    }
    // Scaling runs outside the lock so that other renders need not wait for it. Two threads that
    // miss together both scale, and the later one's copy is kept; each returns its own, equal
    // result.
    auto scaled = std::make_shared<const Image>(Downsample(*full, x, y));
    std::lock_guard<std::mutex> guard(scaled_lock_);
    scaled_from_ = full;
    scaled_x_ = x;
    scaled_y_ = y;
    scaled_ = scaled;
    return scaled;
}

void Renderer::PrepareInData(Call &call, A_long time, const PF_RationalScale &x, const PF_RationalScale &y)
{
    call.renderer = this;
    call.ds_x = x;
    call.ds_y = y;
    // Fetched before the host's lock is taken, so a slow layer source does not hold up other
    // renders.
    call.layer = LayerAt(time, x, y);
    // The host's input data is copied under its lock; everything set afterwards touches this
    // request's copy alone, which lets renders at different times and scales overlap.
    host_.With([&call](Host &host) {
        call.in_data = host.in_data();
        call.in_data.num_params = static_cast<A_long>(host.ParamCount());
        call.in_data.time_step = host.options().time_step;
        call.in_data.local_time_step = host.options().time_step;
        call.in_data.time_scale = host.options().time_scale;
    });
    PF_InData &in = call.in_data;
    // The effect hands this pointer back in every callback, so the Call must stay at its address
    // until the command returns.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&call);
    in.inter.checkout_param = &Call::CheckoutParam;
    in.inter.checkin_param = &Call::CheckinParam;
    in.inter.abort = &Call::Abort;
    in.inter.add_param = nullptr;
    in.inter.register_ui = nullptr;
    in.current_time = time;
    // Sizes are those of the layer at render resolution, not of the full image.
    in.width = call.layer->width;
    in.height = call.layer->height;
    in.extent_hint = PF_Rect{0, 0, call.layer->width, call.layer->height};
    in.downsample_x = x;
    in.downsample_y = y;
    in.output_origin_x = 0;
    in.output_origin_y = 0;
    in.pre_effect_source_origin_x = 0;
    in.pre_effect_source_origin_y = 0;
}

RenderOutcome Renderer::Render(const RenderSpec &spec)
{
    using Clock = std::chrono::steady_clock;
    RenderOutcome outcome;
    Call call;
    PrepareInData(call, spec.time, spec.downsample_x, spec.downsample_y);
    call.abort_after = spec.abort_after_polls;
    call.cancel = spec.cancel;
    call.input_missing = spec.input_missing;
    call.refuse_param = spec.refuse_param;
    call.spec = &spec;
    call.outcome = &outcome;
    call.output = &outcome.output;
    call.row_padding = spec.row_padding;

    PF_PreRenderInput pre_input{};
    pre_input.output_request.rect = spec.request;
    pre_input.output_request.channel_mask = 0xf;
    pre_input.bitdepth = static_cast<A_short>(call.layer->depth == Depth8 ? 8 : call.layer->depth == Depth16 ? 16 : 32);
    pre_input.what_gpu = spec.what_gpu;
    PF_PreRenderOutput pre_output{};
    PF_PreRenderCallbacks pre_cb{};
    pre_cb.checkout_layer = &Call::CheckoutLayer;
    PF_PreRenderExtra pre{&pre_input, &pre_output, &pre_cb};
    // The clock starts after all set-up, so the stage covers the command alone.
    const auto pre_started = Clock::now();
    outcome.pre_render_err =
        module_.effect_main()(PF_Cmd_SMART_PRE_RENDER, &call.in_data, &call.out_data, nullptr, nullptr, &pre);
    outcome.times.pre_render = Seconds(Clock::now() - pre_started);
    outcome.pre_render = pre_output;
    // Freed whether or not the command succeeded, and before the early return below, so a failed
    // pre-render does not leak its data.
    if (pre_output.pre_render_data && pre_output.delete_pre_render_data_func)
        pre_output.delete_pre_render_data_func(pre_output.pre_render_data);
    if (outcome.pre_render_err != PF_Err_NONE)
        return outcome;

    // The host allocates the output for the result, never past the maximum.
    call.output_rect = Intersect(pre_output.result_rect, pre_output.max_result_rect);

    PF_SmartRenderInput input{};
    input.output_request.rect = spec.request;
    input.output_request.channel_mask = 0xf;
    input.bitdepth = pre_input.bitdepth;
    input.what_gpu = spec.what_gpu;
    PF_SmartRenderCallbacks cb{};
    cb.checkout_layer_pixels = &Call::CheckoutLayerPixels;
    cb.checkin_layer_pixels = &Call::CheckinLayerPixels;
    cb.checkout_output = &Call::CheckoutOutput;
    PF_SmartRenderExtra extra{&input, &cb};
    // Both conditions count: a requested framework the effect did not flag as possible falls back
    // to the CPU command. A GPU command without a device still gets worlds from the CPU path.
    const bool gpu = spec.what_gpu != PF_GPU_Framework_NONE &&
                     (pre_output.flags & PF_RenderOutputFlag_GPU_RENDER_POSSIBLE) != 0;
    outcome.sent_gpu = gpu;
    // GPU renders take their worlds from the device when there is one.
    call.path = gpu && gpu_ ? GpuRenderPath(*gpu_, gpu_input_unnamed_, buffers_) : CpuRenderPath(buffers_);
    const auto started = Clock::now();
    outcome.render_err = module_.effect_main()(gpu ? PF_Cmd_SMART_RENDER_GPU : PF_Cmd_SMART_RENDER, &call.in_data,
                                               &call.out_data, nullptr, nullptr, &extra);
    const auto ended = Clock::now();
    // The checkouts run inside the command, so their time is part of the span and has to come off.
    outcome.render_seconds = Seconds(ended - started) - call.host_seconds;
    // Finish comes before the clearing below, so that the clearing has the last word on the
    // pixels. Only a recycled buffer needs it, as it may still show an earlier frame after a
    // failure; a new one started zeroed.
    call.path->Finish(outcome.output);
    if (outcome.render_err != PF_Err_NONE && call.path->output_recycled())
        std::fill(outcome.output.bytes.begin(), outcome.output.bytes.end(), std::uint8_t{0});
    outcome.abort_polls = call.polls.load();

    RenderTimes &t = outcome.times;
    t.host = call.host_seconds;
    t.arb_copy = call.arb_copy_seconds;
    const Clock::time_point none{};
    // A mark still at the clock's epoch was never set, so the stage falls back to the one before.
    // With the start at 0 ms, pixels asked at 2, output given at 5, first poll at 9 and the end at
    // 30, settings take 2, table 4 and kernel 21. Without a poll, table and kernel stay 0.
    const auto asked = call.pixels_asked == none ? started : call.pixels_asked;
    t.settings = Seconds(asked - started);
    if (call.polled.load()) {
        const auto given = call.output_given == none ? asked : call.output_given;
        t.table = Seconds(call.first_poll - given);
        t.kernel = Seconds(ended - call.first_poll);
    }
    return outcome;
}

LegacyOutcome Renderer::RenderLegacy(const LegacySpec &spec)
{
    LegacyOutcome outcome;
    Call call;
    PrepareInData(call, spec.time, spec.downsample_x, spec.downsample_y);
    call.abort_after = spec.abort_after_polls;
    PF_InData &in = call.in_data;
    in.output_origin_x = spec.output_origin_x;
    in.output_origin_y = spec.output_origin_y;
    in.pre_effect_source_origin_x = spec.pre_effect_source_origin_x;
    in.pre_effect_source_origin_y = spec.pre_effect_source_origin_y;

    const std::size_t n = host_.ParamCount();
    // Sized once, before any pointer into it is taken, since growing would leave `ptrs` dangling.
    // The extra pointer stays null and ends the list.
    std::vector<PF_ParamDef> values(n);
    std::vector<PF_ParamDef *> ptrs(n + 1, nullptr);
    // Starts at 1 because slot 0 is the layer, filled in below from the image itself.
    for (std::size_t i = 1; i < n; ++i) {
        PF_ParamDef *p = &values[i];
        const PF_Err err = Call::CheckoutParam(in.effect_ref, static_cast<A_long>(i), spec.time, in.time_step,
                                               in.time_scale, p);
        if (err != PF_Err_NONE)
            throw std::runtime_error("parameter " + std::to_string(i) + " cannot be read");
        ptrs[i] = p;
    }
    values[0].param_type = PF_Param_LAYER;
    values[0].u.ld = WorldOver(*call.layer, 0, 0, call.layer->width, call.layer->height);
    ptrs[0] = &values[0];

    // Always a new allocation, not one of the recycled buffers. Width and height fall back to the
    // layer's size independently of each other.
    outcome.output.Allocate(spec.width > 0 ? spec.width : call.layer->width,
                            spec.height > 0 ? spec.height : call.layer->height, call.layer->depth, spec.row_padding);
    PF_LayerDef output = WorldOver(outcome.output, 0, 0, outcome.output.width, outcome.output.height);
    output.origin_x = 0;
    output.origin_y = 0;
    outcome.err = module_.effect_main()(PF_Cmd_RENDER, &in, &call.out_data, ptrs.data(), &output, nullptr);
    // Pairs with the checkouts above, after the command has finished reading the values.
    for (std::size_t i = 1; i < n; ++i)
        Call::CheckinParam(in.effect_ref, &values[i]);
    outcome.abort_polls = call.polls.load();
    return outcome;
}

std::vector<RenderOutcome> Renderer::RenderConcurrently(const std::vector<RenderSpec> &specs)
{
    // Both vectors have their full size before a thread starts, so each thread writes its own slot
    // without a lock.
    std::vector<RenderOutcome> outcomes(specs.size());
    std::vector<std::exception_ptr> failures(specs.size());
    std::vector<std::thread> threads;
    threads.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i)
        threads.emplace_back([this, &specs, &outcomes, &failures, i]() {
            // An exception leaving a thread's function would end the process, so it is carried
            // over to the caller.
            try {
                outcomes[i] = Render(specs[i]);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    // All threads are joined before anything is rethrown, because they hold references to these
    // locals. The first failure in spec order wins, and the other outcomes are then dropped.
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : failures)
        if (e)
            std::rethrow_exception(e);
    return outcomes;
}

}  // namespace headless
}  // namespace mv

/*
 * Answers the effect's callbacks for one request. Each callback turns `effect_ref` back into its
 * Call, checks its arguments and reports trouble as an error code. Parameter reads go through the
 * host's lock, and arbitrary data is tracked by handle so that check-in can tell the request's own
 * copies from other values. In a smart render the layer checkout fixes the rectangle that the
 * pixel checkout later delivers, and both world checkouts pass the work on to the render path. The
 * callbacks also leave the time marks that Render reads afterwards.
 */
#include "render_call.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace mv {
namespace headless {
namespace {

bool Empty(const PF_LRect &r) { return r.right <= r.left || r.bottom <= r.top; }

PF_LRect Intersect(const PF_LRect &a, const PF_LRect &b)
{
    return PF_LRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

Renderer::Call::HostTime::~HostTime()
{
    // A null call is allowed, so the timer can be started before the callback has checked its
    // reference.
    if (call_)
        call_->host_seconds += Seconds(Clock::now() - started_);
}

Renderer::Call::~Call()
{
    if (arb_copies.empty() || !renderer)
        return;
    // Copies outlive check-in and are disposed of here, under the host's lock, each with the index
    // of the parameter it was made for.
    renderer->host_.With([this](Host &host) {
        for (const auto &c : arb_copies) {
            PF_ParamDef value{};
            value.param_type = PF_Param_ARBITRARY_DATA;
            value.u.arb_d.value = c.second;
            host.DisposeValue(arb_copy_params[c.second], value);
        }
    });
}

PF_Err Renderer::Call::CheckoutParam(PF_ProgPtr ref, A_long index, A_long what_time, A_long, A_u_long time_scale,
                                     PF_ParamDef *param)
{
    Call *call = From(ref);
    if (!call || !param || index == call->refuse_param)
        return PF_Err_BAD_CALLBACK_PARAM;
    Renderer &r = *call->renderer;
    return r.host_.With([&](Host &host) -> PF_Err {
        if (index < 0 || static_cast<std::size_t>(index) >= host.ParamCount())
            return PF_Err_BAD_CALLBACK_PARAM;
        A_long t = what_time;
        const A_u_long own_scale = host.options().time_scale;
        // Converts to the host's time scale, rounding down also below zero: time 7 at scale 30 is
        // 5.6 at scale 24 and becomes 5, while -1 becomes -1, not 0. A scale of 0 leaves the time
        // unconverted.
        if (time_scale && time_scale != own_scale)
            t = static_cast<A_long>(std::floor(static_cast<double>(what_time) * own_scale / time_scale));
        *param = host.ValueAt(index, t);
        if (param->param_type == PF_Param_POINT) {
            // Scaled in fixed point and rounded: 100 pixels (6553600) at half resolution become 50
            // (3276800).
            param->u.td.x_value = static_cast<PF_Fixed>(std::lround(param->u.td.x_value * ScaleOf(call->ds_x)));
            param->u.td.y_value = static_cast<PF_Fixed>(std::lround(param->u.td.y_value * ScaleOf(call->ds_y)));
        }
        if (param->param_type == PF_Param_ARBITRARY_DATA && param->u.arb_d.value && r.copy_arb_) {
            const Param &p = host.params()[static_cast<std::size_t>(index)];
            const PF_ArbitraryH value = param->u.arb_d.value;
            // Only a handle held as the parameter's default or in a keyframe is copied, since that
            // is what an edit could change during the render. Any other value goes out as it is.
            bool stored = value == p.def.u.arb_d.value;
            for (const auto &k : p.keys)
                stored = stored || value == k.value.u.arb_d.value;
            if (stored) {
                const auto made = call->arb_copies.find(value);
                if (made != call->arb_copies.end()) {
                    param->u.arb_d.value = made->second;
                } else {
                    PF_ArbitraryH copy = nullptr;
                    const auto started = Clock::now();
                    // A copy that reports success but yields no handle counts as out of memory.
                    // Nothing is recorded on failure, so a later checkout tries again.
                    const PF_Err err = host.ArbCopy(value, copy);
                    call->arb_copy_seconds += Seconds(Clock::now() - started);
                    if (err != PF_Err_NONE || !copy)
                        return err != PF_Err_NONE ? err : PF_Err_OUT_OF_MEMORY;
                    // The first map lets the next checkout of the same value reuse the copy; the
                    // second lets check-in recognise it and the destructor find its parameter.
                    call->arb_copies[value] = copy;
                    call->arb_copy_params[copy] = index;
                    param->u.arb_d.value = copy;
                }
            }
        }
        // Recorded after the swap, so the key is the handle the effect holds and will check in.
        if (param->param_type == PF_Param_ARBITRARY_DATA && param->u.arb_d.value)
            call->arb_checkouts[param->u.arb_d.value] = index;
        return PF_Err_NONE;
    });
}

PF_Err Renderer::Call::CheckinParam(PF_ProgPtr ref, PF_ParamDef *param)
{
    Call *call = From(ref);
    if (!call || !param)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (param->param_type != PF_Param_ARBITRARY_DATA)
        return PF_Err_NONE;
    // A handle that is not on record, such as one checked in already, is ignored rather than
    // disposed of again.
    const auto it = call->arb_checkouts.find(param->u.arb_d.value);
    if (it == call->arb_checkouts.end())
        return PF_Err_NONE;
    const A_long index = it->second;
    call->arb_checkouts.erase(it);
    // The request's copies stay for its next command; the request gives them back.
    if (call->arb_copy_params.count(param->u.arb_d.value) != 0)
        return PF_Err_NONE;
    call->renderer->host_.With([&](Host &host) { host.DisposeValue(index, *param); });
    return PF_Err_NONE;
}

PF_Err Renderer::Call::Abort(PF_ProgPtr ref)
{
    Call *call = From(ref);
    if (!call)
        return PF_Err_NONE;
    // Atomic, since effects may poll from several threads; the exchange lets just one of them
    // write the first poll's time.
    const long n = ++call->polls;
    if (!call->polled.exchange(true))
        call->first_poll = Clock::now();
    if (call->cancel && call->cancel->load(std::memory_order_relaxed))
        return PF_Interrupt_CANCEL;
    // With a limit of 2, polls 1 and 2 pass and poll 3 cancels; a limit of 0 cancels at once.
    return call->abort_after >= 0 && n > call->abort_after ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err Renderer::Call::CheckoutLayer(PF_ProgPtr ref, A_long index, A_long checkout_id, const PF_RenderRequest *req,
                                     A_long, A_long, A_u_long, PF_CheckoutResult *result)
{
    Call *call = From(ref);
    if (!call || !req || !result || index != 0 || checkout_id != 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (call->spec && call->spec->layer_checkout_err != PF_Err_NONE)
        return call->spec->layer_checkout_err;
    std::memset(result, 0, sizeof *result);
    const PF_LRect whole = call->LayerRect();
    // For a 100 by 50 layer, a request from (-10, -10) to (40, 80) yields (0, 0) to (40, 50). A
    // request beside the layer becomes all zeros instead of an inverted rectangle.
    PF_LRect got = Intersect(req->rect, whole);
    if (Empty(got))
        got = PF_LRect{0, 0, 0, 0};
    result->result_rect = got;
    result->max_result_rect = whole;
    result->par = PF_RationalScale{1, 1};
    // The layer starts at 0, so its right and bottom edges are its width and height.
    result->ref_width = whole.right;
    result->ref_height = whole.bottom;
    // Kept for CheckoutLayerPixels. Without this checkout the rectangle stays empty and the effect
    // gets no pixels.
    call->input_rect = got;
    if (call->outcome) {
        call->outcome->input_request = *req;
        call->outcome->input_checkout = *result;
        ++call->outcome->layer_checkouts;
    }
    return PF_Err_NONE;
}

PF_Err Renderer::Call::CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels)
{
    Call *call = From(ref);
    // Marked before the timer starts, so the settings stage ends where the host's own work begins.
    if (call)
        call->pixels_asked = Clock::now();
    const HostTime timed(call);
    if (!call || !pixels || checkout_id != 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (call->spec && call->spec->pixels_checkout_err != PF_Err_NONE)
        return call->spec->pixels_checkout_err;
    const PF_LRect r = call->input_rect;
    // Nothing to deliver is a success with a null world, which the effect has to expect.
    if (call->input_missing || Empty(r) || !call->path)
        return PF_Err_NONE;
    return call->path->Input(*call->layer, r, pixels);
}

PF_Err Renderer::Call::CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id)
{
    Call *call = From(ref);
    if (!call || checkout_id != 0)
        return PF_Err_BAD_CALLBACK_PARAM;
    if (call->outcome)
        call->outcome->input_checked_in = true;
    return PF_Err_NONE;
}

PF_Err Renderer::Call::CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld **out)
{
    Call *call = From(ref);
    const HostTime timed(call);
    if (!call || !out || !call->output)
        return PF_Err_BAD_CALLBACK_PARAM;
    *out = nullptr;
    if (call->spec && call->spec->output_checkout_err != PF_Err_NONE)
        return call->spec->output_checkout_err;
    const PF_LRect r = call->output_rect;
    PF_Err err = PF_Err_NONE;
    // An empty result skips the allocation and leaves `out` null, still without an error.
    if (!Empty(r) && call->path)
        err = call->path->Output(*call->output, r, call->layer->depth, call->row_padding,
                                 call->spec && call->spec->output_out_of_memory, out);
    // Marked once the world is ready, which keeps its allocation out of the table stage.
    call->output_given = Clock::now();
    return err;
}

}  // namespace headless
}  // namespace mv

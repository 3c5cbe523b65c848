// One render request as the effect sees it: its own input data, and the
// host callbacks it calls back into (parameter checkouts, the abort check,
// the smart-render checkouts of layer and output). `effect_ref` points here.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

#include "render.h"
#include "render_path.h"

namespace mv {
namespace headless {

struct Renderer::Call {
    using Clock = std::chrono::steady_clock;

    Renderer *renderer = nullptr;
    PF_InData in_data{};
    PF_OutData out_data{};
    PF_RationalScale ds_x{1, 1}, ds_y{1, 1};
    std::shared_ptr<const Image> layer;  // render resolution
    long abort_after = -1;
    const std::atomic<bool> *cancel = nullptr;
    A_long refuse_param = -1;
    const RenderSpec *spec = nullptr;
    std::atomic<long> polls{0};
    // Arbitrary-data values checked out, by handle, with their parameter.
    std::map<PF_ArbitraryH, A_long> arb_checkouts;
    // The request's own copies of stored arbitrary data, by stored handle:
    // the pre-render and the render read the same value, copied once.
    std::map<PF_ArbitraryH, PF_ArbitraryH> arb_copies;
    std::map<PF_ArbitraryH, A_long> arb_copy_params;
    // Smart rendering.
    bool input_missing = false;
    PF_LRect input_rect{0, 0, 0, 0};
    PF_LRect output_rect{0, 0, 0, 0};
    Image *output = nullptr;
    A_long row_padding = 16;
    RenderOutcome *outcome = nullptr;
    std::unique_ptr<RenderPath> path;
    // Time spent inside the command on the host's own work: the input and
    // output worlds, and their copies to a GPU device.
    double host_seconds = 0;
    // Stage marks of the smart render, for RenderTimes.
    Clock::time_point pixels_asked{}, output_given{}, first_poll{};
    std::atomic<bool> polled{false};
    double arb_copy_seconds = 0;

    // Adds the time until it ends to the request's host work.
    class HostTime {
    public:
        explicit HostTime(Call *call) : call_(call) {}
        ~HostTime();
        HostTime(const HostTime &) = delete;
        HostTime &operator=(const HostTime &) = delete;

    private:
        Call *call_;
        Clock::time_point started_ = Clock::now();
    };

    Call() = default;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    // Gives the request's copies back.
    ~Call();

    static Call *From(PF_ProgPtr ref) { return reinterpret_cast<Call *>(ref); }
    PF_LRect LayerRect() const { return PF_LRect{0, 0, layer->width, layer->height}; }

    static PF_Err CheckoutParam(PF_ProgPtr ref, A_long index, A_long what_time, A_long, A_u_long time_scale,
                                PF_ParamDef *param);
    static PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef *param);
    static PF_Err Abort(PF_ProgPtr ref);
    static PF_Err CheckoutLayer(PF_ProgPtr ref, A_long index, A_long checkout_id, const PF_RenderRequest *req,
                                A_long, A_long, A_u_long, PF_CheckoutResult *result);
    static PF_Err CheckoutLayerPixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels);
    static PF_Err CheckinLayerPixels(PF_ProgPtr ref, A_long checkout_id);
    static PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld **out);
};

}  // namespace headless
}  // namespace mv

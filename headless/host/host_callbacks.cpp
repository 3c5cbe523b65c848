// The callbacks the host puts in PF_InData: the effect adds parameters
// through them at parameter setup and checks values out and in at other times.
#include "host.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace mv {
namespace headless {
namespace {

// Host callbacks answer with error codes; nothing of the host's own throws
// into the effect.
template <typename Body>
PF_Err Guarded(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace

// The reference is the Host pointer itself, cast back unchecked, so each callback tests the result
// for null before using it.
Host *Host::FromRef(PF_ProgPtr ref) { return reinterpret_cast<Host *>(ref); }

// Accepts a definition only while ParamsSetup has collecting_ set, and only with index -1, which
// appends; any other index is refused.
PF_Err Host::AddParamCb(PF_ProgPtr ref, A_long index, PF_ParamDef *def)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !def || !host->collecting_)
            return PF_Err_BAD_CALLBACK_PARAM;
        if (index != -1)
            return PF_Err_INVALID_INDEX;
        // This is the index the new parameter would get. ParamsSetup has already added the input
        // layer at 0, so fail_add_param_at = 1 refuses the effect's first parameter, and the
        // default -1 matches none.
        const A_long at = static_cast<A_long>(host->params_.size());
        if (at == host->options_.fail_add_param_at)
            return host->options_.fail_add_param_err;
        if (host->options_.refuse_path_params && def->param_type == PF_Param_PATH)
            return PF_Err_UNRECOGNIZED_PARAM_TYPE;
        host->params_.Add(*def);
        return PF_Err_NONE;
    });
}

PF_Err Host::CheckoutParamCb(PF_ProgPtr ref, A_long index, A_long what_time, A_long, A_u_long time_scale,
                             PF_ParamDef *param)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !param || index < 0 || static_cast<std::size_t>(index) >= host->params_.size())
            return PF_Err_BAD_CALLBACK_PARAM;
        A_long t = what_time;
        // Converts the effect's time units to the host's, rounding down: time 5 at scale 24 with a
        // host scale of 30 gives 6.25, so 6, and -1 at scale 60 gives -1. A zero scale is taken as
        // host units, which also avoids dividing by zero.
        if (time_scale && time_scale != host->options_.time_scale)
            t = static_cast<A_long>(std::floor(static_cast<double>(what_time) * host->options_.time_scale / time_scale));
        std::lock_guard<std::mutex> guard(host->checkout_lock_);
        *param = host->ValueAt(index, t);
        // A handle the model does not hold was made for this checkout alone. It is remembered here
        // so that CheckinParamCb can tell it from the model's own handles and dispose of it.
        if (host->params_.IsArb(index)) {
            PF_ArbitraryH h = param->u.arb_d.value;
            if (h && !host->params_.at(index).Holds(h))
                host->checkout_temps_.push_back(h);
        }
        return PF_Err_NONE;
    });
}

PF_Err Host::CheckinParamCb(PF_ProgPtr ref, PF_ParamDef *param)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !param)
            return PF_Err_BAD_CALLBACK_PARAM;
        if (param->param_type != PF_Param_ARBITRARY_DATA)
            return PF_Err_NONE;
        PF_ArbitraryH h = param->u.arb_d.value;
        {
            std::lock_guard<std::mutex> guard(host->checkout_lock_);
            auto it = std::find(host->checkout_temps_.begin(), host->checkout_temps_.end(), h);
            // A handle that is not on the list belongs to the model or was already checked in, so
            // it must not be disposed of here.
            if (it == host->checkout_temps_.end())
                return PF_Err_NONE;
            host->checkout_temps_.erase(it);
        }
        // The inner block has released checkout_lock_ by now, so other threads can check values
        // out during the disposal.
        host->params_.DisposeArb(h);
        return PF_Err_NONE;
    });
}

PF_Err Host::AbortCb(PF_ProgPtr ref)
{
    Host *host = FromRef(ref);
    return host ? host->options_.abort_result : PF_Err_NONE;
}

PF_Err Host::RegisterUiCb(PF_ProgPtr ref, PF_CustomUIInfo *info)
{
    return Guarded([&]() -> PF_Err {
        Host *host = FromRef(ref);
        if (!host || !info)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Recorded before the configured result is returned, so a registration the host refuses is
        // still listed.
        host->ui_registrations_.push_back(*info);
        return host->options_.register_ui_result;
    });
}

}  // namespace headless
}  // namespace mv

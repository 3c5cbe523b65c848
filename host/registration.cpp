/*
 * Introduces the effect to the host and obtains the process-wide AEGP id. The entry function
 * passes the header's names and API version to the host's callback; global setup then reports
 * version and flags and registers with the AEGP layer. Neither a missing utility suite nor a
 * refused custom UI stops the effect: the first leaves the id at 0, the second is only logged.
 */
#include "registration.h"

#include "entry_points.h"
#include "log.h"
#include "suite_scope.h"

#ifndef MV_SUPPORT_URL
#error "MV_SUPPORT_URL must be defined by the build"
#endif

namespace mv {

std::atomic<std::int32_t> AegpPluginId{0};

const char *SupportUrl() { return MV_SUPPORT_URL; }

PF_Err GlobalSetup(PF_InData *in_data, PF_OutData *out_data)
{
    if (out_data) {
        out_data->my_version = kEffectVersion;
        out_data->out_flags = kGlobalOutFlags;
        out_data->out_flags2 = kGlobalOutFlags2;
    }
    SuiteScope<AEGP_UtilitySuite13> utility(in_data ? in_data->pica_basicP : nullptr, kAEGPUtilitySuite,
                                            kAEGPUtilitySuiteVersion13);
    if (!utility || !utility->AEGP_RegisterWithAEGP)
        return PF_Err_NONE;
    // Zero doubles as "not registered": a repeated setup keeps the first id, and after a failed
    // registration the next setup tries again.
    if (AegpPluginId.load() == 0) {
        AEGP_PluginID id = 0;
        if (utility->AEGP_RegisterWithAEGP(nullptr, kEffectName, &id) == 0)
            AegpPluginId.store(id);
    }
    return PF_Err_NONE;
}

void RegisterCustomUI(PF_InData *in_data)
{
    if (!in_data || !in_data->inter.register_ui)
        return;
    PF_CustomUIInfo info{};
    info.events = PF_CustomEFlag_COMP | PF_CustomEFlag_LAYER | PF_CustomEFlag_EFFECT;
    PF_Err err = in_data->inter.register_ui(in_data->effect_ref, &info);
    if (err != PF_Err_NONE)
        LogMessage("register_ui failed (%d): painting in the Composition panel unavailable", static_cast<int>(err));
}

}  // namespace mv

PF_Err PluginDataEntryFunction2(
    PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr, SPBasicSuite *, const char *, const char *)
{
    if (!inPluginDataCallBackPtr)
        return PF_Err_INVALID_CALLBACK;
    // The host's callback takes unsigned characters; the cast changes the pointer type, not the
    // text.
    auto text = [](const char *s) { return reinterpret_cast<const A_u_char *>(s); };
    return inPluginDataCallBackPtr(inPtr, text(mv::kEffectName), text(mv::kMatchName), text(mv::kCategory),
                                   text(mv::kEntryPointName), PF_Kind_EFFECT, mv::kApiVersionMajor,
                                   mv::kApiVersionMinor, mv::kReservedInfo, text(mv::SupportUrl()));
}

// The one function through which the host sends every command. It decodes
// the command, hands it straight to its owner (parameters, render planning,
// the GPU commands, the painting UI) and turns every failure into a host
// error code: no exception leaves the module.
#include <cstdio>
#include <exception>
#include <new>

#include "entry_points.h"
#include "events.h"
#include "gpu_host.h"
#include "log.h"
#include "mesh_param.h"
#include "params.h"
#include "registration.h"
#include "render_planning.h"

namespace mv {
namespace {

// The text goes through a "%s" format, so a percent sign in it is copied as it stands, and
// snprintf cuts text longer than return_msg and still ends it with a null.
PF_Err About(PF_OutData *out_data)
{
    if (out_data)
        std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", AboutText().c_str());
    return PF_Err_NONE;
}

// The command alone tells what extra points to, so each cast must match the structure the host
// passes with that case. A handler's error code is returned unchanged, and its exceptions pass
// through to EffectMain.
PF_Err Dispatch(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                void *extra)
{
    switch (cmd) {
    case PF_Cmd_ABOUT:
        return About(out_data);
    case PF_Cmd_GLOBAL_SETUP:
        return GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP:
        return ParamsSetup(in_data, out_data);
    case PF_Cmd_RENDER:
        return LegacyRender(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        return UserChangedParam(in_data, out_data, params, static_cast<const PF_UserChangedParamExtra *>(extra));
    case PF_Cmd_UPDATE_PARAMS_UI:
        return UpdateParamsUI(in_data, params);
    case PF_Cmd_EVENT:
        return HandleEvent(in_data, out_data, params, output, static_cast<PF_EventExtra *>(extra));
    case PF_Cmd_ARBITRARY_CALLBACK:
        return ArbitraryCallback(in_data, static_cast<PF_ArbParamsExtra *>(extra));
    case PF_Cmd_SMART_PRE_RENDER:
        return PreRender(in_data, static_cast<PF_PreRenderExtra *>(extra));
    case PF_Cmd_SMART_RENDER:
        // CPU and GPU smart renders share one function; the last argument alone tells them apart,
        // false here and true for the GPU command.
        return SmartRender(in_data, static_cast<PF_SmartRenderExtra *>(extra), false);
    case PF_Cmd_SMART_RENDER_GPU:
        return SmartRender(in_data, static_cast<PF_SmartRenderExtra *>(extra), true);
    case PF_Cmd_GPU_DEVICE_SETUP:
        return GpuDeviceSetup(in_data, out_data, static_cast<PF_GPUDeviceSetupExtra *>(extra));
    case PF_Cmd_GPU_DEVICE_SETDOWN:
        return GpuDeviceSetdown(in_data, static_cast<PF_GPUDeviceSetdownExtra *>(extra));
    default:
        // A command without a case counts as success, so the host does not see an error for it.
        return PF_Err_NONE;
    }
}

}  // namespace
}  // namespace mv

PF_Err EffectMain(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                  void *extra)
{
    // Handlers may throw as well as return a code, since the whole dispatch runs inside this
    // block.
    try {
        return mv::Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (const std::bad_alloc &) {
        // bad_alloc derives from std::exception, so its handler must stay ahead of the next one,
        // or running out of memory would be reported as damaged structures.
        return PF_Err_OUT_OF_MEMORY;
    } catch (const std::exception &e) {
        mv::LogMessage("command %d failed: %s", static_cast<int>(cmd), e.what());
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    } catch (...) {
        // A thrown object of another type has no what() to print, so the command number is all
        // that is logged.
        mv::LogMessage("command %d failed", static_cast<int>(cmd));
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

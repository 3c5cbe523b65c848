// Each route is the single place where its command enters the owning
// subsystem. Render planning, GPU orchestration and the painting UI are
// connected here as they land.
#include "command_routes.h"

#include "events.h"
#include "gpu/gpu_host.h"
#include "render_planning.h"

namespace mv {

PF_Err RouteLegacyRender(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output)
{
    return LegacyRender(in_data, out_data, params, output);
}

PF_Err RouteSmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra) { return PreRender(in_data, extra); }

PF_Err RouteSmartRender(PF_InData *in_data, PF_SmartRenderExtra *extra, bool gpu)
{
    return SmartRender(in_data, extra, gpu);
}

PF_Err RouteGpuDeviceSetup(PF_InData *in_data, PF_OutData *out_data, PF_GPUDeviceSetupExtra *extra)
{
    return GpuDeviceSetup(in_data, out_data, extra);
}

PF_Err RouteGpuDeviceSetdown(PF_InData *in_data, PF_OutData *, PF_GPUDeviceSetdownExtra *extra)
{
    return GpuDeviceSetdown(in_data, extra);
}

PF_Err RouteEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                  PF_EventExtra *extra)
{
    return HandleEvent(in_data, out_data, params, output, extra);
}

std::string RouteAboutText() { return AboutText(); }

}  // namespace mv

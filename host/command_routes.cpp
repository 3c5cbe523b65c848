// Each route is the single place where its command enters the owning
// subsystem. Render planning, GPU orchestration and the painting UI are
// connected here as they land.
#include "command_routes.h"

namespace mv {

PF_Err RouteLegacyRender(PF_InData *, PF_OutData *, PF_ParamDef *[], PF_LayerDef *) { return PF_Err_NONE; }

PF_Err RouteSmartPreRender(PF_InData *, PF_PreRenderExtra *) { return PF_Err_NONE; }

PF_Err RouteSmartRender(PF_InData *, PF_SmartRenderExtra *, bool) { return PF_Err_NONE; }

PF_Err RouteGpuDeviceSetup(PF_InData *, PF_OutData *, PF_GPUDeviceSetupExtra *) { return PF_Err_NONE; }

PF_Err RouteGpuDeviceSetdown(PF_InData *, PF_OutData *, PF_GPUDeviceSetdownExtra *) { return PF_Err_NONE; }

PF_Err RouteEvent(PF_InData *, PF_OutData *, PF_ParamDef *[], PF_LayerDef *, PF_EventExtra *) { return PF_Err_NONE; }

std::string RouteAboutText() { return std::string(); }

}  // namespace mv

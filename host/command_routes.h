// Commands owned by other subsystems reach them through these routes, so the
// entry point stays one table. A route whose subsystem is not linked in yet
// answers PF_Err_NONE and does nothing.
#pragma once

#include <string>

#include "merivane_sdk.h"

namespace mv {

PF_Err RouteLegacyRender(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);
PF_Err RouteSmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra);
PF_Err RouteSmartRender(PF_InData *in_data, PF_SmartRenderExtra *extra, bool gpu);
PF_Err RouteGpuDeviceSetup(PF_InData *in_data, PF_OutData *out_data, PF_GPUDeviceSetupExtra *extra);
PF_Err RouteGpuDeviceSetdown(PF_InData *in_data, PF_OutData *out_data, PF_GPUDeviceSetdownExtra *extra);
PF_Err RouteEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                  PF_EventExtra *extra);
// The about box text.
std::string RouteAboutText();

}  // namespace mv

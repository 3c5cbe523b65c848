// The module's two exported entry points; nothing else leaves the module.
#pragma once

#include "merivane_sdk.h"

#if defined(_WIN32)
#define MV_EXPORT __declspec(dllexport)
#else
// Keeps the symbol exported even when the build hides symbols by default.
#define MV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// C linkage leaves the name unmangled, so the host can look it up by its exact spelling.
MV_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                          SPBasicSuite *inSPBasicSuitePtr, const char *inHostName,
                                          const char *inHostVersion);
// The type behind extra depends on cmd.
MV_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[],
                            PF_LayerDef *output, void *extra);
}

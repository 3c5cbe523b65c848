// Registration values shared by the registration call, global setup and the
// PiPL resource, and the process-wide AEGP plug-in id.
#pragma once

#include <atomic>
#include <cstdint>

#include "merivane_sdk.h"
#include "mv_version.h"

namespace mv {

constexpr const char *kEffectName = "Merivane";
constexpr const char *kMatchName = "MRVN Merivane";
constexpr const char *kCategory = "Distort";
constexpr const char *kEntryPointName = "EffectMain";
constexpr A_long kApiVersionMajor = 13;
constexpr A_long kApiVersionMinor = 28;
constexpr A_long kReservedInfo = 8;
// The host's packed version: major, minor, bug fix, stage (3: release), build.
constexpr A_u_long kEffectVersion = static_cast<A_u_long>(MV_VERSION_MAJOR) << 19 |
                                    static_cast<A_u_long>(MV_VERSION_MINOR) << 15 |
                                    static_cast<A_u_long>(MV_VERSION_PATCH) << 11 | 3u << 9 | 1u;
constexpr const char *kVersionText = MV_VERSION_STRING;
constexpr A_long kInfoFlags = 0;
constexpr A_long kGlobalOutFlags = PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE |
                                   PF_OutFlag_SEND_UPDATE_PARAMS_UI;
constexpr A_long kGlobalOutFlags2 = PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
                                    PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                    PF_OutFlag2_SUPPORTS_GPU_RENDER_F32 |
                                    PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kGlobalOutFlags == 0x6008200, "global out flags");
static_assert(kGlobalOutFlags2 == 0xA001408, "global out flags 2");

// The maker's web address, a build setting.
const char *SupportUrl();

// 0 until global setup registered the effect with the AEGP layer.
extern std::atomic<std::int32_t> AegpPluginId;

PF_Err GlobalSetup(PF_InData *in_data, PF_OutData *out_data);

// Last step of parameter setup: asks for events of the three panels.
void RegisterCustomUI(PF_InData *in_data);

}  // namespace mv

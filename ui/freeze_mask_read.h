// Reading the "Freeze Area Mask" the user chose: the mask's outline at the
// event's time, flattened to a polygon in layer points, with its opacity,
// feather, expansion and invert switch.
#pragma once

#include <string>

#include "freeze_shape.h"
#include "merivane_sdk.h"

namespace mv {

// False with `reason` set ("no mask chosen", "mask suites unavailable",
// "no layer", "can't count masks", "mask not found", "mask is open or
// empty"); `data` then holds no polygon.
bool ReadFreezeMask(const PF_InData *in_data, AEGP_PluginID plugin_id, A_u_long mask_id, FreezeMaskData &data,
                    std::string &reason);

}  // namespace mv

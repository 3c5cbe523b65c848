// merivane render --image IN --mesh MESH -o OUT: one image through the effect.
#pragma once

#include "cli_args.h"

namespace mvtool {

int RenderImage(const Args &args);

}  // namespace mvtool

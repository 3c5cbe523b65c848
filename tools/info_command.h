// merivane info MESH.mvdm: the effect's description of a stored mesh and
// its header.
#pragma once

#include "cli_args.h"

namespace mvtool {

int Info(const Args &args);

}  // namespace mvtool

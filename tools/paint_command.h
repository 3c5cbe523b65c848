// merivane paint: plays a stroke file on a distortion mesh.
#pragma once

#include "cli_args.h"

namespace mvtool {

extern const CommandSpec kPaintCommand;

int Paint(const Args &args);

}  // namespace mvtool

// The command lines of the commands whose work lives in this folder's render
// and info files; `merivane [command] --help` prints their help and the man
// page is made from that output.
#pragma once

#include "cli_args.h"

namespace mvtool {

extern const CommandSpec kRenderCommand;
extern const CommandSpec kInfoCommand;

}  // namespace mvtool

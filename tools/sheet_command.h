// merivane sheet: several pictures side by side in one image.
#pragma once

#include "cli_args.h"

namespace mvtool {

extern const CommandSpec kSheetCommand;

int Sheet(const Args &args);

}  // namespace mvtool

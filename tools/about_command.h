// merivane about: the effect's about text, as the host's About box shows it.
#pragma once

#include <string>

#include "cli_args.h"

namespace mvtool {

extern const CommandSpec kAboutCommand;

// The text the effect answers PF_Cmd_ABOUT with.
std::string AboutBoxText();

int About(const Args &args);

}  // namespace mvtool

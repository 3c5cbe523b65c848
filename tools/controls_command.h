// merivane controls: the Effect Controls panel's custom rows, drawn by the
// effect module through the DRAWBOT host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli_args.h"
#include "drawing.h"
#include "host_theme.h"

namespace mvtool {

extern const CommandSpec kControlsCommand;

struct ControlsPicture {
    std::vector<std::uint8_t> mesh;  // empty: the effect's starting mesh
    std::string tool = "warp";       // a "Tool" choice, as --tool names it
    mv::headless::ThemeKind theme = mv::headless::ThemeKind::kDark;
    int scale = 1;                   // screen pixels per panel point
};

// The three custom rows of a freshly applied effect with these settings,
// drawn through the headless host (the module is loaded for the call).
std::unique_ptr<mv::headless::Drawing> RenderControlsPicture(const ControlsPicture &picture);

int Controls(const Args &args);

}  // namespace mvtool

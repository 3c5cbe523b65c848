// The parameters a stroke file may set, as the effect module registered
// them with the host.
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "stroke_file.h"

namespace mvtool {

// "Tool" first, then the brush's sliders, checkbox and popups, with the
// names, choices, valid ranges and defaults of the module's registration.
// Throws std::runtime_error when the module registered something else.
std::vector<StrokeParam> StrokeParamsOf(const mv::headless::Host &host);

// The choices of the popup at `index`, as the module registered them.
std::vector<std::string> PopupChoices(const mv::headless::Host &host, A_long index);

// A choice as the command line spells it: lower case, words joined by '-',
// a closing remark in parentheses left out ("Twirl Clockwise" ->
// "twirl-clockwise", "Transparent (Grow Past Layer)" -> "transparent").
std::string OptionName(const std::string &choice);

// The option names of the popup at `index`, in the popup's order, so that
// Choice() gives the popup value.
std::vector<std::string> PopupOptionNames(const mv::headless::Host &host, A_long index);

}  // namespace mvtool

// The parameters a stroke file may set, as the effect module registered
// them with the host.
#pragma once

#include <vector>

#include "host.h"
#include "stroke_file.h"

namespace mvtool {

// "Tool" first, then the brush's sliders, checkbox and popups, with the
// names, choices, valid ranges and defaults of the module's registration.
// Throws std::runtime_error when the module registered something else.
std::vector<StrokeParam> StrokeParamsOf(const mv::headless::Host &host);

}  // namespace mvtool

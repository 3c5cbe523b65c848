// merivane render PROJECT.json: a project in the headless host's project
// format (as the studio saves it) rendered over its composition's frames,
// with its layer, frame rate and every parameter value and keyframe.
#pragma once

#include <string>

#include "cli_args.h"

namespace mvtool {

// True when the file is JSON whose "format" names the project format.
bool IsProjectFile(const std::string &path);

// Writes frame_NNNN.<ext> to -o for the project's frame range (or --frames).
int RenderProject(const Args &a);

}  // namespace mvtool

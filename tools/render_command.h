// merivane render: an image (--image) or a scene file, each in its own file.
#pragma once

#include "cli_args.h"

namespace mvtool {

int RenderCommand(const Args &args);

}  // namespace mvtool

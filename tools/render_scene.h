// merivane render SCENE.json -o OUT_DIR: one numbered image per frame.
#pragma once

#include "cli_args.h"

namespace mvtool {

int RenderScene(const Args &args);

}  // namespace mvtool

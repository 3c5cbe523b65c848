// merivane render PROJECT.json: a project in the headless host's project
// format (as merivane-studio saves it) renders like a scene: its
// composition gives the layer, the frame rate and the frames, and its values
// and keyframes replace the scene's meshes and effect values.
#pragma once

#include <string>

#include "cli_session.h"

namespace mvtool {

// True when the file is JSON whose "format" names the project format.
bool IsProjectFile(const std::string &path);

struct SceneProject {
    std::string text;         // the project file; empty for a scene
    int first = 0, last = 0;  // the composition's frames
};

// The project's composition as a scene without keyframes (its layer is
// resolved beside the project); UserError names the file and the fault.
SceneFile ReadProjectScene(const std::string &path, SceneProject &project);

}  // namespace mvtool

// The composition a project renders: its layer (an image, or a numbered
// sequence named by a pattern with one placeholder), frame rate and frame
// range. Stored in the project file beside the parameter values:
//
//   "composition": {"layer": "astronaut.png", "fps": 24, "frames": [0, 48]}
//   "composition": {"layer": {"sequence": "frames/f_####.png", "first": 1}, ...}
//
// The layer's path is stored relative to the project file's folder and
// resolved against it on load, so a project moves together with its images.
#pragma once

#include <string>

#include "merivane_sdk.h"

namespace mv {
namespace headless {

struct ProjectComposition {
    std::string layer;     // a file, or a sequence pattern (with `sequence`)
    bool sequence = false;
    A_long first = 0;      // a sequence's number at frame 0
    A_u_long fps = 30;
    A_long start = 0, end = 0;  // inclusive frame range
};

// `project_text` (as Host::SaveProjectText writes it) with the composition
// added; the layer's path is written relative to `project_path`'s folder.
std::string AddComposition(const std::string &project_text, const ProjectComposition &composition,
                           const std::string &project_path);
// The composition of a project file's text, its layer resolved against
// `project_path`'s folder. False, with `error` saying why, when the text
// holds a malformed one, or none and `found` is null; with `found`, a
// project without a composition answers true and sets it false.
bool ReadComposition(const std::string &project_text, const std::string &project_path,
                     ProjectComposition &composition, std::string *error, bool *found = nullptr);
// True when `text` is a JSON object whose "format" names the project format.
bool IsProjectText(const std::string &text);

}  // namespace headless
}  // namespace mv

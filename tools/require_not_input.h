// The command line's refusal to write over a file a command reads (the set
// of inputs itself is the session's, shared with the studio).
#pragma once

#include <functional>
#include <string>

#include "input_set.h"

namespace mvtool {

using mv::headless::InputSet;

// Throw UserError naming `output` and the input it is, if it is one.
void RequireNotInput(const InputSet &inputs, const std::string &output);
// The same for the files of `folder` whose names `written` says the command
// writes (a range of numbered frames), found from the inputs.
void RequireNoneIn(const InputSet &inputs, const std::string &folder,
                   const std::function<bool(const std::string &)> &written);

}  // namespace mvtool

// The files a command reads, kept so that none of them is named as one of
// its outputs: writing there would replace what the work was made from
// (a scene's frames over its own image sequence, a render over its image).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace mvtool {

class InputSet {
public:
    // A file the command reads; a path that cannot be resolved is skipped.
    void Add(const std::string &path);
    // Throws UserError naming `output` and the input it is, if it is one.
    void RequireNotInput(const std::string &output) const;
    // The same for the files of `folder` whose names `written` says the
    // command writes (a range of numbered frames), found from the inputs.
    void RequireNoneIn(const std::string &folder, const std::function<bool(const std::string &)> &written) const;

private:
    std::map<std::string, std::string> files_;  // as found on disk -> as named
};

}  // namespace mvtool

// The files a piece of work reads, kept so that none of them is named as one
// of its outputs: writing there would replace what the work was made from (a
// scene's frames over its own image sequence, a render over its image, an
// export into the folder of the layer's sequence). Every front end asks the
// same set and words the refusal its own way.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace mv {
namespace headless {

class InputSet {
public:
    // A file the work reads; a path that cannot be resolved is skipped.
    void Add(const std::string &path);
    // The input `output` is, as it was named to Add, or empty when it is
    // none of them. Links and dots are resolved on both sides.
    std::string InputAt(const std::string &output) const;

    // An input among the files of `folder` whose names `written` says the
    // work writes (a range of numbered frames): the output path in `folder`
    // and the input as named. Both empty when none is.
    struct Overlap {
        std::string output, input;
    };
    Overlap InputIn(const std::string &folder, const std::function<bool(const std::string &)> &written) const;

private:
    std::map<std::string, std::string> files_;  // as found on disk -> as named
};

}  // namespace headless
}  // namespace mv

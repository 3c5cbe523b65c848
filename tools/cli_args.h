// The merivane command line: options, numbers and choices as typed, and the
// two kinds of failure the front end reports.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "merivane_sdk.h"

namespace mvtool {

// A problem with what the user gave us: reported as is, exit 1.
struct UserError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Ctrl-C or SIGTERM stopped the work; what() says what was kept: exit 130.
struct CancelledError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A malformed command line: reported with a hint, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool Has(const std::string &k) const { return values.count(k) != 0; }
    std::string Get(const std::string &k, const std::string &dflt = std::string()) const
    {
        auto it = values.find(k);
        return it == values.end() ? dflt : it->second;
    }
};

// Options from argv[first] on: `with_value` take a value (--opt V or
// --opt=V), `bare` take none; anything else not starting with '-' is
// positional.
Args ParseArgs(int argc, char **argv, int first, const std::set<std::string> &with_value,
               const std::set<std::string> &bare);

double ParseNumber(const std::string &text, const std::string &what);
int ParseInt(const std::string &text, const std::string &what);
// The 1-based number of `text` among `choices`.
A_long Choice(const std::string &text, const std::string &what, const std::vector<std::string> &choices);

}  // namespace mvtool

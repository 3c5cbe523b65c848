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

// One option of a command: its spelling, what its value is called in the
// help (null for a flag, which takes none) and its help text.
struct OptionSpec {
    const char *name;
    const char *value;
    const char *help;
};

struct OptionGroup {
    const char *title;  // "options", "scene options", ...
    std::vector<OptionSpec> options;
};

// A command's whole command line: what `merivane CMD --help` prints and
// what the parser accepts come from this one description.
struct CommandSpec {
    const char *name;     // "render"
    const char *summary;  // its line in `merivane --help`
    const char *usage;    // the synopsis lines, each starting "merivane CMD"
    const char *about;    // the paragraphs before the options; may be empty
    std::vector<OptionGroup> groups;
    const char *notes;    // the paragraphs after the options; may be empty
};

// Reads argv[first] on against `spec` (--opt V, --opt=V, flags; words not
// starting with '-' are positional; an option given twice keeps the last
// value). Unknown options, missing values and values given to flags are
// UsageErrors. False when -h or --help was asked: the help is printed.
bool ParseCommandLine(const CommandSpec &spec, int argc, char **argv, int first, Args &out);

// `merivane --help`: the commands with their summaries.
std::string MainHelp(const std::vector<const CommandSpec *> &commands);

double ParseNumber(const std::string &text, const std::string &what);
int ParseInt(const std::string &text, const std::string &what);
// The 1-based number of `text` among `choices`.
A_long Choice(const std::string &text, const std::string &what, const std::vector<std::string> &choices);

}  // namespace mvtool

#include "cli_args.h"

#include <cmath>

namespace mvtool {

Args ParseArgs(int argc, char **argv, int first, const std::set<std::string> &with_value,
               const std::set<std::string> &bare)
{
    Args a;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') {
            a.positional.push_back(arg);
            continue;
        }
        std::string value;
        const std::size_t eq = arg.find('=');
        bool has_value = false;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        if (bare.count(arg)) {
            if (has_value)
                throw UsageError(arg + " takes no value");
            a.flags.insert(arg);
        } else if (with_value.count(arg)) {
            if (!has_value) {
                if (i + 1 >= argc)
                    throw UsageError(arg + " needs a value");
                value = argv[++i];
            }
            a.values[arg] = value;
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    return a;
}

double ParseNumber(const std::string &text, const std::string &what)
{
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used == text.size() && std::isfinite(v))
            return v;
    } catch (const std::exception &) {
    }
    throw UsageError(what + ": not a number: '" + text + "'");
}

int ParseInt(const std::string &text, const std::string &what)
{
    const double v = ParseNumber(text, what);
    if (v != std::floor(v) || std::fabs(v) > 1e9)
        throw UsageError(what + ": not a whole number: '" + text + "'");
    return static_cast<int>(v);
}

A_long Choice(const std::string &text, const std::string &what, const std::vector<std::string> &choices)
{
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (text == choices[i])
            return static_cast<A_long>(i + 1);
    std::string all;
    for (const auto &c : choices)
        all += (all.empty() ? "" : "|") + c;
    throw UsageError(what + " must be " + all + ", not '" + text + "'");
}

}  // namespace mvtool

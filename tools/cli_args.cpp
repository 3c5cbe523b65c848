/*
 * Turns argv into an Args, and prints help, from a single CommandSpec. ParseCommandLine builds a
 * CLI11 app from the spec, rewrites the words into the form and order CLI11 expects, parses them,
 * and copies out only what was actually given. The two formatters replace CLI11's help layout, one
 * for a single command and one for the command list. Parser, number and choice failures all leave
 * as UsageError, so callers need not know CLI11's exception types.
 */
#include "cli_args.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include <CLI/CLI.hpp>

#include "effect_values.h"
#include "session_error.h"

namespace mvtool {

namespace {

// The help layout of every command: the synopsis, the paragraphs about it,
// each group of options with its value name and text in one column, then
// the notes.
class HelpFormatter : public CLI::Formatter {
public:
    // The spec is kept by reference and must outlive the formatter; ParseCommandLine's app, which
    // owns the formatter, ends before its caller's spec does.
    explicit HelpFormatter(const CommandSpec &spec) : spec_(spec) { column_width(kColumn); }

    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override
    {
        std::ostringstream out;
        std::istringstream usage(spec_.usage);
        std::string line;
        // The seven spaces match the width of "usage: ", so later synopsis lines align under the
        // first.
        for (bool first = true; std::getline(usage, line); first = false)
            out << (first ? "usage: " : "       ") << line << "\n";
        if (!app->get_description().empty())
            out << "\n" << app->get_description() << "\n";
        for (const std::string &group : app->get_groups()) {
            // Leaves out the help flag and positional words. A group left with nothing to show is
            // skipped below, heading included.
            const auto options = app->get_options([&](const CLI::Option *o) {
                return o->get_group() == group && o != app->get_help_ptr() && o->nonpositional();
            });
            if (group.empty() || options.empty())
                continue;
            out << "\n" << group << ":\n";
            for (const CLI::Option *o : options)
                out << make_option(o, false);
        }
        if (!app->get_footer().empty())
            out << "\n" << app->get_footer() << "\n";
        return out.str();
    }
    // Replaces CLI11's own decorations with just the value name; a flag has no option text and
    // gets nothing.
    std::string make_option_opts(const CLI::Option *o) const override
    {
        return o->get_option_text().empty() ? std::string() : " " + o->get_option_text();
    }

private:
    static constexpr std::size_t kColumn = 27;
    const CommandSpec &spec_;
};

class MainFormatter : public CLI::Formatter {
public:
    std::string make_help(const CLI::App *app, std::string, CLI::AppFormatMode) const override
    {
        std::ostringstream out;
        out << "usage: merivane <command> [options]\n\ncommands:\n";
        // The empty filter returns every registered subcommand. The overload without an argument
        // returns only parsed ones, and MainHelp parses nothing.
        for (const CLI::App *command : app->get_subcommands({}))
            CLI::detail::format_help(out, command->get_name(), command->get_description(), 11);
        out << "\n" << app->get_footer() << "\n";
        return out.str();
    }
};

}  // namespace

bool ParseCommandLine(const CommandSpec &spec, int argc, char **argv, int first, Args &out)
{
    CLI::App app(spec.about, std::string("merivane ") + spec.name);
    app.formatter(std::make_shared<HelpFormatter>(spec));
    app.footer(spec.notes);
    app.set_help_flag("-h,--help", "print this help");
    // Values land here, one per option, so that only given options are kept.
    std::vector<std::pair<CLI::Option *, std::string>> values;
    // CLI11 keeps a reference to each string in values, so the vector must never reallocate while
    // options are added. Counting flags too merely reserves more than is needed.
    std::size_t count = 0;
    for (const OptionGroup &g : spec.groups)
        count += g.options.size();
    values.reserve(count);
    for (const OptionGroup &g : spec.groups)
        for (const OptionSpec &o : g.options) {
            if (o.value) {
                values.emplace_back(nullptr, std::string());
                values.back().first = app.add_option(o.name, values.back().second, o.help)
                                          ->option_text(o.value)
                                          ->type_name(o.value)
                                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                          ->group(g.title);
            } else {
                // Without disable_flag_override CLI11 would accept a value on a flag, such as
                // --half=1; with it that is a parse error.
                app.add_flag(o.name, o.help)->disable_flag_override()->group(g.title);
            }
        }
    Args a;
    // Collects any number of plain words, so each command has to check its own count. The empty
    // group keeps the entry out of the help.
    app.add_option("operands", a.positional)->group("");
    // CLI11 reads -oV as -o with the value V, so -o=V would name "=V": it is
    // split like --opt=V instead. CLI11 takes the words last first.
    std::vector<std::string> words;
    for (int i = argc - 1; i >= first; --i) {
        const std::string word = argv[i];
        // For example -o=a.png is pushed as "a.png" and then "-o", which CLI11 reads from the back
        // as -o a.png. An unknown letter is left whole for the parser to judge.
        if (word.size() > 2 && word[0] == '-' && word[1] != '-' && word[2] == '=' &&
            app.get_option_no_throw(word.substr(0, 2))) {
            words.push_back(word.substr(3));
            words.push_back(word.substr(0, 2));
        } else {
            words.push_back(word);
        }
    }
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp &) {
        std::fputs(app.help().c_str(), stdout);
        return false;
    } catch (const CLI::ParseError &e) {
        throw UsageError(e.what());
    }
    // Testing the count rather than the string keeps an option given an empty value apart from one
    // not given. Keys include the dashes, as in "--mesh".
    for (const auto &v : values)
        if (v.first->count() != 0)
            a.values[v.first->get_name(false, true)] = v.second;
    for (const OptionGroup &g : spec.groups)
        for (const OptionSpec &o : g.options)
            if (!o.value && app.count(o.name) != 0)
                a.flags.insert(o.name);
    out = std::move(a);
    return true;
}

std::string MainHelp(const std::vector<const CommandSpec *> &commands)
{
    CLI::App app("", "merivane");
    app.formatter(std::make_shared<MainFormatter>());
    app.footer("'merivane <command> --help' describes each command;\n'merivane --version' prints the version.");
    for (const CommandSpec *c : commands)
        app.add_subcommand(c->name, c->summary);
    return app.help();
}

// The whole text must be one finite number. "12px" stops after 2 of 4 characters, and "inf" and
// "nan" parse but are not finite; empty text and overflow such as "1e999" make stod throw. All of
// them end in the same UsageError.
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

// Goes through double, so "1e3" gives 1000 and "2.0" gives 2, while "2.5" is refused. The limit of
// 1e9 fits in a 32-bit int, which keeps the cast defined.
int ParseInt(const std::string &text, const std::string &what)
{
    const double v = ParseNumber(text, what);
    if (v != std::floor(v) || std::fabs(v) > 1e9)
        throw UsageError(what + ": not a whole number: '" + text + "'");
    return static_cast<int>(v);
}

// Only changes the exception type, so that a bad choice is reported as a command line mistake.
A_long Choice(const std::string &text, const std::string &what, const std::vector<std::string> &choices)
{
    try {
        return mv::headless::ChoiceNumber(text, what, choices);
    } catch (const mv::headless::ChoiceError &e) {
        throw UsageError(e.what());
    }
}

}  // namespace mvtool

/*
 * Stops a command with a UserError when a file it would write is also one it reads. Both checks
 * ask the InputSet, take an empty answer as no clash, and otherwise end in Refuse, which does not
 * return.
 */
#include "require_not_input.h"

#include "cli_args.h"

namespace mvtool {

namespace {

[[noreturn]] void Refuse(const std::string &output, const std::string &input)
{
    // If both paths are spelled alike, the message says "an input" instead of repeating the name.
    throw UserError(output + ": would replace " + (input == output ? std::string("an input") : input + ", an input") +
                    " of this command; name another file to write");
}

}  // namespace

void RequireNotInput(const InputSet &inputs, const std::string &output)
{
    const std::string input = inputs.InputAt(output);
    if (!input.empty())
        Refuse(output, input);
}

void RequireNoneIn(const InputSet &inputs, const std::string &folder,
                   const std::function<bool(const std::string &)> &written)
{
    const InputSet::Overlap overlap = inputs.InputIn(folder, written);
    if (!overlap.output.empty())
        Refuse(overlap.output, overlap.input);
}

}  // namespace mvtool

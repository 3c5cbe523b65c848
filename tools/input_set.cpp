/*
 * Resolves every input path to its place on disk and uses that as the key, so an output spelled
 * differently but landing on the same file is refused with a UserError. Inputs have to be added
 * before an output is tested against them.
 */
#include "input_set.h"

#include <filesystem>
#include <system_error>

#include "cli_args.h"

namespace mvtool {

namespace fs = std::filesystem;

namespace {

// The path as it lies on disk (links and dots resolved), or empty.
std::string OnDisk(const std::string &path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return std::string();
    // An output usually does not exist yet; the weak form resolves the part that does and keeps
    // the rest.
    const fs::path found = fs::weakly_canonical(absolute, ec);
    return ec ? std::string() : found.string();
}

[[noreturn]] void Refuse(const std::string &output, const std::string &input)
{
    throw UserError(output + ": would replace " + (input == output ? std::string("an input") : input + ", an input") +
                    " of this command; name another file to write");
}

}  // namespace

void InputSet::Add(const std::string &path)
{
    const std::string found = OnDisk(path);
    // If two spellings reach one file, emplace keeps the first for the message.
    if (!found.empty())
        files_.emplace(found, path);
}

void InputSet::RequireNotInput(const std::string &output) const
{
    const auto it = files_.find(OnDisk(output));
    if (it != files_.end())
        Refuse(output, it->second);
}

void InputSet::RequireNoneIn(const std::string &folder,
                             const std::function<bool(const std::string &)> &written) const
{
    const std::string there = OnDisk(folder);
    // Only files directly in the folder count, not those in its subfolders.
    for (const auto &[file, named] : files_) {
        const fs::path found = file;
        if (found.parent_path().string() == there && written(found.filename().string()))
            Refuse((fs::path(folder) / found.filename()).string(), named);
    }
}

}  // namespace mvtool

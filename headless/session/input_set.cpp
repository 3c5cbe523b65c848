/*
 * Keys inputs by their resolved disk path and looks outputs up in the same form, so different
 * spellings of one file match.
 */
#include "input_set.h"

#include <filesystem>
#include <system_error>

namespace mv {
namespace headless {

namespace fs = std::filesystem;

namespace {

// The path as it lies on disk (links and dots resolved), or empty.
std::string OnDisk(const std::string &path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return std::string();
    // Unlike canonical, this accepts a path whose last parts do not exist yet, as an output's may
    // not.
    const fs::path found = fs::weakly_canonical(absolute, ec);
    return ec ? std::string() : found.string();
}

}  // namespace

void InputSet::Add(const std::string &path)
{
    const std::string found = OnDisk(path);
    // A file added twice keeps its first name.
    if (!found.empty())
        files_.emplace(found, path);
}

std::string InputSet::InputAt(const std::string &output) const
{
    // An unresolvable output looks up the empty key, which Add never stores.
    const auto it = files_.find(OnDisk(output));
    return it != files_.end() ? it->second : std::string();
}

InputSet::Overlap InputSet::InputIn(const std::string &folder,
                                    const std::function<bool(const std::string &)> &written) const
{
    const std::string there = OnDisk(folder);
    for (const auto &[file, named] : files_) {
        const fs::path found = file;
        // Inputs in subfolders of the folder do not match.
        if (found.parent_path().string() == there && written(found.filename().string()))
            return {(fs::path(folder) / found.filename()).string(), named};
    }
    return {};
}

}  // namespace headless
}  // namespace mv

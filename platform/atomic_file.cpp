/*
 * Writes go to the temporary file, and a rename puts it in place; the destructor clears up
 * whatever was not committed, so early returns need no cleanup of their own.
 */
#include "atomic_file.h"

#include <cstdio>
#include <utility>

#include "platform.h"

namespace mv {
namespace platform {

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)), temp_(path_ + ".partial") {}

AtomicFile::~AtomicFile()
{
    if (!committed_)
        RemoveFile(temp_);
}

bool AtomicFile::Commit()
{
    if (committed_)
        return true;
    if (!RenameFile(temp_, path_)) {
        RemoveFile(temp_);
        return false;
    }
    committed_ = true;
    return true;
}

bool WriteFileAtomically(const std::string &path, const void *data, std::size_t size, std::string &error)
{
    AtomicFile file(path);
    std::FILE *out = std::fopen(file.temp_path().c_str(), "wb");
    bool ok = out != nullptr;
    if (ok && size > 0)
        ok = std::fwrite(data, 1, size, out) == size;
    // Closing flushes buffered data and can fail when the writes did not, so its result counts. It
    // must also come before Commit renames the file.
    if (out)
        ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        error = "cannot write " + file.temp_path();
        return false;
    }
    if (!file.Commit()) {
        error = "cannot replace " + path;
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace mv

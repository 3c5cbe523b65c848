// A file written under a temporary name beside its final one and moved into
// place only when complete: a reader never sees half a file, and a write that
// fails or is cancelled leaves the previous file as it was.
#pragma once

#include <cstddef>
#include <string>

namespace mv {
namespace platform {

class AtomicFile {
public:
    // The content is to be written to temp_path(): `path` + ".partial".
    explicit AtomicFile(std::string path);
    // Removes the temporary unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    const std::string &path() const { return path_; }
    const std::string &temp_path() const { return temp_; }
    // Moves the finished temporary over the final name (replacing a file
    // there); false when it cannot, and the temporary is removed.
    bool Commit();

private:
    std::string path_;
    std::string temp_;
    bool committed_ = false;
};

// Writes `size` bytes to `path` through an AtomicFile; false with `error`
// ("cannot write ..." or "cannot replace ...") when it cannot.
bool WriteFileAtomically(const std::string &path, const void *data, std::size_t size, std::string &error);

}  // namespace platform
}  // namespace mv

// Helpers shared by the Windows tests.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mvtest {

// A file that cannot be opened gives an empty vector, not an error, so callers notice it by size
// or content.
inline std::vector<std::uint8_t> ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new empty folder under the system's temporary directory, removed with
// everything in it at the end of the scope.
class TempFolder {
public:
    explicit TempFolder(const std::string &name)
    {
        char base[MAX_PATH];
        const DWORD n = ::GetTempPathA(MAX_PATH, base);
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        path_ = std::string(base, n) + name + "_" + std::to_string(::GetCurrentProcessId()) + "\\";
        // Clears what an earlier process with the same id may have left behind.
        Remove();
        ::CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() { Remove(); }
    // A copy would delete the same folder a second time.
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }

private:
    // Files are deleted and the search handle closed first, because RemoveDirectoryA needs an
    // empty folder.
    void Remove()
    {
        WIN32_FIND_DATAA entry;
        HANDLE find = ::FindFirstFileA((path_ + "*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = entry.cFileName;
                if (name != "." && name != "..")
                    ::DeleteFileA((path_ + name).c_str());
            } while (::FindNextFileA(find, &entry));
            ::FindClose(find);
        }
        ::RemoveDirectoryA(path_.c_str());
    }
    std::string path_;
};

// Sets an environment variable for this process and restores it at the end.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value) : name_(name)
    {
        char old[32768];
        const DWORD n = ::GetEnvironmentVariableA(name, old, sizeof old);
        // GetEnvironmentVariableA returns 0 for a missing variable and the required size when the
        // buffer is too small, so only a value in between was really copied.
        had_ = n > 0 && n < sizeof old;
        if (had_)
            old_.assign(old, n);
        ::SetEnvironmentVariableA(name, value.c_str());
    }
    // A null value removes the variable, which restores the state of one that was not set before.
    ~ScopedEnv() { ::SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_, old_;
    bool had_ = false;
};

}  // namespace mvtest

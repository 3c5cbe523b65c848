// The few operating-system services the effect needs, behind one interface
// with a POSIX and a Windows side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace mv {
namespace platform {

// Directory for the log file, ending in a path separator. POSIX: $TMPDIR,
// else /tmp. Windows: GetTempPathA, else ".\".
std::string TempDirectory();

// Opens a log file for appending with owner-only permissions, refusing to
// follow a symbolic link planted in a shared directory. Returns null on failure.
std::FILE *OpenLogFile(const std::string &path);
bool RemoveFile(const std::string &path);
bool RenameFile(const std::string &from, const std::string &to);

// A shared library already loaded by the process, else loaded from the
// system's search path (Windows: the system directory only). Null on failure;
// `reason` receives the system's message.
void *LoadSharedLibrary(const char *name, std::string *reason);
void *FindSymbol(void *library, const char *name);
// A shared library the process has already loaded, never loading one; a
// null name is the program itself with (POSIX) the libraries it was started
// with. Null when it is not loaded.
void *LoadedLibrary(const char *name);

// Active logical processors across all processor groups; 0 when unknown.
unsigned ProcessorCount();

// Whether the primary mouse button is down (swapped buttons honoured).
bool PrimaryButtonDown();

// Opens an https:// address in the default browser; false for anything else.
bool OpenWebAddress(const std::string &utf8_address);

// A thread started with a stack of a chosen size. The system's default
// stack (8 MiB on Linux) is far more than a worker of a render or a dab
// needs, and the C library keeps only a few of them for reuse: a render that
// starts and joins its threads each time would map and unmap every stack.
// Joined by Join or, at the latest, by the destructor.
class Thread {
public:
    Thread() noexcept = default;
    Thread(Thread &&other) noexcept : state_(other.state_) { other.state_ = nullptr; }
    Thread &operator=(Thread &&other) noexcept
    {
        if (this != &other) {
            Join();
            state_ = other.state_;
            other.state_ = nullptr;
        }
        return *this;
    }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    ~Thread() { Join(); }

    // Starts `body` on a new thread with a stack of at least stack_bytes
    // (raised to the system's minimum). False, with nothing started, when
    // the system refuses the thread (out of memory, too many threads);
    // std::bad_alloc when the body cannot be stored. A thread already held
    // is joined first. The body must not throw.
    bool Start(std::function<void()> body, std::size_t stack_bytes);
    bool Joinable() const noexcept { return state_ != nullptr; }
    // Waits for the thread to end; nothing when none is held.
    void Join() noexcept;

    struct State;  // one per started thread, defined by each platform

private:
    State *state_ = nullptr;
};

// Monotonic clock.
double NowSeconds();
std::int64_t MonotonicMilliseconds();

}  // namespace platform
}  // namespace mv

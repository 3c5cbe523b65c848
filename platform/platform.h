// The few operating-system services the effect needs, behind one interface
// with a POSIX and a Windows side.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Monotonic clock.
double NowSeconds();
std::int64_t MonotonicMilliseconds();

}  // namespace platform
}  // namespace mv

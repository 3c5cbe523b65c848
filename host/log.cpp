/*
 * Appends one timestamped line per call, opening and closing the file each time under one
 * process-wide lock, so that threads neither mix their lines nor rotate the file under each other.
 */
#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform.h"

namespace mv {
namespace {

// A function-local static is built on first use, so logging also works during static
// initialization.
std::mutex &LogLock()
{
    static std::mutex lock;
    return lock;
}

bool LocalTime(std::time_t t, std::tm &out)
{
#if defined(_WIN32)
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

void LogMessage(const char *format, ...)
{
    std::lock_guard<std::mutex> guard(LogLock());
    // Built on every call so that a changed temporary directory applies at once.
    const std::string path = platform::TempDirectory() + "Merivane.log";
    std::FILE *file = platform::OpenLogFile(path);
    if (!file)
        return;
    // Stays -1 if seeking fails, which skips rotation; a file of exactly 1048576 bytes is not
    // rotated either.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size > kLogRotateAbove) {
        std::fclose(file);
        const std::string backup = path + ".1";
        // The old backup goes first because renaming onto an existing file fails on some
        // platforms.
        platform::RemoveFile(backup);
        platform::RenameFile(path, backup);
        file = platform::OpenLogFile(path);
        if (!file)
            return;
    }
    char stamp[32] = {};
    std::tm local{};
    if (LocalTime(std::time(nullptr), local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fputs(stamp, file);
    std::fputc(' ', file);
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace mv

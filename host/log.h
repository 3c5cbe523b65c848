// The diagnostic log: one line per message in "Merivane.log" in the
// temporary directory, rotated to one ".1" backup past 1 MiB.
#pragma once

#include <cstdint>

namespace mv {

constexpr std::int64_t kLogRotateAbove = 1048576;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void LogMessage(const char *format, ...);

}  // namespace mv

// Repeated GPU failures pause GPU rendering for a while, so a broken driver
// does not cost a failed launch on every frame.
#pragma once

#include <cstdint>

namespace mv {

constexpr std::int64_t kGpuPauseMilliseconds = 60000;

// Counts one failure. True when it was the second in a row and started a
// pause; the caller logs "GPU rendering paused for 60 s after repeated
// failures".
bool NoteGpuFailure();

// A finished GPU render: failures before it no longer count.
void NoteGpuSuccess();

// Whether render planning may offer the GPU now.
bool GpuAllowedNow();

// Replaces the monotonic clock (milliseconds); null restores it. Tests only.
void SetGpuClockForTesting(std::int64_t (*now)());
// Forgets the failure count and any pause. Tests only.
void ResetGpuPauseForTesting();

}  // namespace mv

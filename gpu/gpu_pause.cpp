/*
 * Turns the second GPU failure in a row into a deadline, and refuses the GPU until the clock
 * reaches it. The state is three separate atomics.
 */
#include "gpu/gpu_pause.h"

#include <atomic>

#include "platform.h"

namespace mv {

namespace {

std::atomic<std::int32_t> g_failures{0};
std::atomic<std::int64_t> g_pause_end{0};
std::atomic<std::int64_t (*)()> g_clock{nullptr};

std::int64_t NowMilliseconds()
{
    std::int64_t (*now)() = g_clock.load();
    return now ? now() : platform::MonotonicMilliseconds();
}

}  // namespace

bool NoteGpuFailure()
{
    // fetch_add returns the count before this failure: 0 for the first, which is only counted, 1
    // for the second.
    if (g_failures.fetch_add(1) <= 0)
        return false;
    g_pause_end.store(NowMilliseconds() + kGpuPauseMilliseconds);
    g_failures.store(0);
    return true;
}

void NoteGpuSuccess() { g_failures.store(0); }

bool GpuAllowedNow() { return NowMilliseconds() >= g_pause_end.load(); }

void SetGpuClockForTesting(std::int64_t (*now)()) { g_clock.store(now); }

void ResetGpuPauseForTesting()
{
    g_failures.store(0);
    g_pause_end.store(0);
}

}  // namespace mv

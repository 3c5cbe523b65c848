#include "input_state.h"

#include <atomic>
#include <chrono>
#include <mutex>

#if defined(_WIN32)
#define MV_HOST_EXPORT extern "C"
#else
#define MV_HOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace mv {
namespace headless {
namespace {

// The effect may read the clock from a brush worker thread while a test
// thread sets it.
std::atomic<bool> g_button_down{false};
std::mutex g_clock_lock;
bool g_clock_set = false;
double g_clock = 0.0;

double RealSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void SetPrimaryButtonDown(bool down) { g_button_down.store(down); }

bool PrimaryButtonIsDown() { return g_button_down.load(); }

void SetClockSeconds(double seconds)
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    g_clock_set = true;
    g_clock = seconds;
}

void AdvanceClockSeconds(double seconds)
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    if (!g_clock_set) {
        g_clock_set = true;
        g_clock = RealSeconds();
    }
    g_clock += seconds;
}

void ClearClock()
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    g_clock_set = false;
}

bool ClockIsSet()
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    return g_clock_set;
}

double ClockSeconds()
{
    std::lock_guard<std::mutex> guard(g_clock_lock);
    return g_clock_set ? g_clock : RealSeconds();
}

void ResetInputState()
{
    SetPrimaryButtonDown(false);
    ClearClock();
}

}  // namespace headless
}  // namespace mv

// The seam the effect's platform layer finds with dlsym(RTLD_DEFAULT, ...),
// or on Windows with GetProcAddress on the executable (exported through
// host_input_exports.def).
MV_HOST_EXPORT int MerivaneHostPrimaryButtonDown(void) { return mv::headless::PrimaryButtonIsDown() ? 1 : 0; }

MV_HOST_EXPORT double MerivaneHostNowSeconds(void) { return mv::headless::ClockSeconds(); }

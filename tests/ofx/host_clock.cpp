// The clock the plug-in's painting reads, set by the tests.
#include "ofx_test_host.h"

namespace {
double g_clock = 0.0;
}  // namespace

void mvofx::SetHostClock(double seconds) { g_clock = seconds; }

// The plug-in looks it up in the program that loaded it.
#ifdef _WIN32
extern "C" __declspec(dllexport) double MerivaneHostNowSeconds(void) { return g_clock; }
#else
extern "C" __attribute__((visibility("default"))) double MerivaneHostNowSeconds(void) { return g_clock; }
#endif

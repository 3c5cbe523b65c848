// The clock the plug-in's painting reads, set by the tests.
#include "ofx_test_host.h"

namespace {
double g_clock = 0.0;
}  // namespace

void mvofx::SetHostClock(double seconds) { g_clock = seconds; }

extern "C" __attribute__((visibility("default"))) double MerivaneHostNowSeconds(void) { return g_clock; }

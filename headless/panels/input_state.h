// The host's input state that a window system would otherwise answer: whether
// the primary mouse button is down, and the clock. The effect's platform
// layer looks up two optional functions in the executable that loaded it
// (MerivaneHostPrimaryButtonDown, MerivaneHostNowSeconds) before asking the
// system; every POSIX executable linking the headless host exports them, and
// on Windows those that mv_export_host_input (headless/CMakeLists.txt) names. With a set clock,
// replays of events are deterministic; without one the real monotonic clock
// answers.
#pragma once

namespace mv {
namespace headless {

void SetPrimaryButtonDown(bool down);
bool PrimaryButtonIsDown();

// Fixes the clock at `seconds` until it is advanced, set again or cleared.
void SetClockSeconds(double seconds);
void AdvanceClockSeconds(double seconds);
// Back to the real monotonic clock.
void ClearClock();
bool ClockIsSet();
double ClockSeconds();

// Button up and the real clock, as a fresh host starts.
void ResetInputState();

}  // namespace headless
}  // namespace mv

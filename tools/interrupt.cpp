/*
 * Turns SIGINT and SIGTERM into one process-wide flag while a scope lives, saving the former
 * handlers on entry and restoring them on exit.
 */
#include "interrupt.h"

#include <atomic>

namespace mvtool {

namespace {

std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
}

}  // namespace

InterruptScope::InterruptScope()
{
    // Cleared before the handlers go in; clearing afterwards could lose a signal that had just
    // arrived.
    g_interrupted.store(false);
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &previous_int_);
    sigaction(SIGTERM, &sa, &previous_term_);
}

InterruptScope::~InterruptScope()
{
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
}

bool Interrupted()
{
    return g_interrupted.load();
}

}  // namespace mvtool

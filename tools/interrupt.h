// Ctrl-C and SIGTERM for the command line: while an InterruptScope lives,
// either signal only raises a flag that long work polls, so the work can stop
// between steps and remove what it had not finished writing.
#pragma once

#include <csignal>

namespace mvtool {

class InterruptScope {
public:
    InterruptScope();  // clears the flag and installs the handler
    ~InterruptScope();  // puts the previous handlers back
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    struct sigaction previous_int_ {}, previous_term_ {};
};

// True once SIGINT or SIGTERM arrived inside the current scope.
bool Interrupted();

// The exit status of a command stopped this way (128 + SIGINT, as shells use).
constexpr int kInterruptedExit = 130;

}  // namespace mvtool

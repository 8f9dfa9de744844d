#pragma once
// The three ways the program's flow unwinds to its entry: a run-time error, an explicit
// halt, and the host ending the process (SIGTERM, SIGHUP, a closed window or terminal).

#include <cstdint>

#include "pc/registers.h"

namespace pc {

struct RunTimeErrorUnwind {
    uint16_t code;
    FarPtr address;
};

struct HaltUnwind {
    uint16_t code;
};

struct HostTerminationUnwind {
    int signal;  // 0 when the window was closed
};

// A closed window is the user's ordinary way to end the show: exit code 0. A signal ends
// the process the way a shell reports it, 128 + the signal number.
constexpr int TerminationExitCode(int signal) {
    return signal == 0 ? 0 : 128 + signal;
}

// A run-time error: the code is the process exit code, the address where it happened.
[[noreturn]] inline void RunError(uint16_t code, FarPtr address) {
    throw RunTimeErrorUnwind{code, address};
}

[[noreturn]] inline void Halt(uint16_t code) {
    throw HaltUnwind{code};
}

}  // namespace pc

#pragma once
// The one shape of the three programs: read the command line, build the machine on its
// clock, attach the front end, run the show, finish. One signal table covers the whole
// run, and a show that a signal ended ends the process with that signal once the front
// end has finished (terminal given back, outputs dropped).

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "process/signals.h"

namespace frontend {

inline constexpr char kShowProgramPath[] = "VELVET1.EXE";
inline constexpr int kExitFrontEndFailed = 1;

struct RunTimes {
    int64_t wall_us = 0;     // from the show's start to its end
    int64_t nominal_us = 0;  // what the show's own waits add up to (ShowTiming)
    int64_t startup_us = 0;  // from the program's start to the show's
    // For a front end that takes the wall time at the end of its own exit.
    std::chrono::steady_clock::time_point show_start;
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // The program's own arguments: an exit code to end with at once (help, a usage
    // error), or none to run the show with `show_args` as its parameters.
    virtual std::optional<int> parse_arguments(std::span<const std::string> args,
                                               std::vector<std::string>& show_args);
    // The recorder runs on a virtual clock, the live front ends on the real one.
    virtual bool virtual_clock() const { return false; }
    // Takes what the front end needs before the show; false with a one-line message
    // (and nothing left attached).
    virtual bool attach(pc::Machine& machine, ProcessSignals& signals, std::string& error) = 0;
    // After the show ended with `exit_code` (`signal`: the signal that ended it, or 0):
    // gives back and lets go of everything attached, completes or drops its outputs and
    // returns the process's exit code.
    virtual int finish(int exit_code, int signal, const RunTimes& times) = 0;
};

// Runs `front_end`'s program; its messages start with `program_name`.
int RunProgram(std::string_view program_name, int argc, char** argv, FrontEnd& front_end);

}  // namespace frontend

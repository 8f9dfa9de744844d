#pragma once
// The one shape of the four programs: answer --help and --version, read the command
// line, build the machine on its clock, attach the front end, run the show, finish, and
// write the run's report. One signal table covers the whole run, and a show that a
// signal ended ends the process with that signal once the front end has finished
// (terminal given back, outputs dropped).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "process/program_info.h"
#include "process/signals.h"

namespace process {

inline constexpr int kExitFrontEndFailed = 1;
inline constexpr int kExitUsage = 2;

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    virtual const ProgramInfo& program() const = 0;
    // The program's own arguments: an exit code to end with at once (help, a usage
    // error), or none to run the show with `show_args` as its parameters.
    virtual std::optional<int> parse_arguments(std::span<const std::string> args,
                                               std::vector<std::string>& show_args);
    // The recorder runs on a virtual clock, the live front ends on the real one.
    virtual bool virtual_clock() const { return false; }
    // Takes what the front end needs before the show; false with a one-line message, or
    // an empty one where the front end has told the user itself (and nothing left attached).
    virtual bool attach(pc::Machine& machine, ProcessSignals& signals, std::string& error) = 0;
    // The exit code after attach failed (the door's caller may have hung up meanwhile).
    virtual int attach_failed_exit_code() const { return kExitFrontEndFailed; }
    // After the show ended with `exit_code` (`signal`: the signal that ended it, or 0):
    // adds its "key value" lines to `report` when one was asked for (before it lets go),
    // gives back and lets go of everything attached, completes or drops its outputs and
    // returns the process's exit code. A termination signal now ends the process at once.
    virtual int finish(int exit_code, int signal, std::string* report) = 0;
    // How long finish waited for the user after the show (a window kept on its last
    // screen): the report's wall time leaves it out.
    virtual int64_t held_us() const { return 0; }
};

// Prints a usage error as one line and where the rest is; returns kExitUsage.
int ReportUsageError(const ProgramInfo& program, std::string_view message);

// What runs on the machine once the front end is attached, returning its exit code: the
// show (show::RunVelvet1) for every program. Handed in, so this layer stays below the show.
using ShowProgram = std::function<int(pc::Machine& machine)>;

// Runs `front_end`'s program, `show` on its machine.
int RunProgram(int argc, char** argv, FrontEnd& front_end, const ShowProgram& show);

}  // namespace process

#include "process/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pc/clock.h"
#include "process/forced_run_error.h"
#include "process/show_timing.h"
#include "process/standard_descriptors.h"
#include "show/program.h"

namespace frontend {

std::optional<int> FrontEnd::parse_arguments(std::span<const std::string> args,
                                             std::vector<std::string>& show_args) {
    show_args.assign(args.begin(), args.end());
    return std::nullopt;
}

int RunProgram(std::string_view program_name, int argc, char** argv, FrontEnd& front_end) {
    const auto start = std::chrono::steady_clock::now();
    OpenMissingStandardDescriptors();
    ProcessSignals signals;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> show_args;
    if (const std::optional<int> exit_code = front_end.parse_arguments(args, show_args))
        return *exit_code;

    // A test hook only: sends the program down its run-time error path on cue.
    const auto forced_error = ForcedRunError::from_setting(std::getenv(kForcedRunErrorVariable));
    std::unique_ptr<pc::Clock> clock;
    if (front_end.virtual_clock()) {
        clock = std::make_unique<pc::VirtualClock>();
    } else {
        clock = std::make_unique<pc::RealClock>();
    }
    pc::Machine machine(*clock);
    machine.set_command_line(kShowProgramPath, show_args);
    ShowTiming timing(machine);

    std::string error;
    if (!front_end.attach(machine, signals, error)) {
        std::fprintf(stderr, "%.*s: %s\n", int(program_name.size()), program_name.data(),
                     error.c_str());
        return kExitFrontEndFailed;
    }
    signals.set_machine(&machine);
    // The show's time starts once the front end is ready: its start-up is not the show's.
    machine.scheduler().start_schedule();
    const auto show_start = std::chrono::steady_clock::now();
    if (forced_error) forced_error->attach(machine);
    const int show_exit_code = show::RunVelvet1(machine);

    int signal = signals.termination_signal();
    RunTimes times;
    times.nominal_us = timing.nominal_us();
    const auto micros = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    };
    times.show_start = show_start;
    times.wall_us = micros(std::chrono::steady_clock::now() - show_start);
    times.startup_us = micros(show_start - start);
    const int exit_code = front_end.finish(show_exit_code, signal, times);
    signals.set_machine(nullptr);
    // One that came while the front end finished is not swallowed either.
    if (signal == 0) signal = signals.termination_signal();
    if (signal != 0) {
        std::fflush(nullptr);
        ProcessSignals::EndBySignal(signal);
    }
    return exit_code;
}

}  // namespace frontend

#include "process/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pc/bios_dos.h"
#include "pc/clock.h"
#include "process/forced_run_error.h"
#include "process/show_timing.h"
#include "process/staged_output.h"
#include "process/standard_descriptors.h"

namespace process {

std::optional<int> FrontEnd::parse_arguments(std::span<const std::string> args,
                                             std::vector<std::string>& show_args) {
    show_args.assign(args.begin(), args.end());
    return std::nullopt;
}

int ReportUsageError(const ProgramInfo& program, std::string_view message) {
    ReportError(program, message);
    std::fprintf(stderr, "Try '%.*s --help' for more information.\n",
                 static_cast<int>(program.name.size()), program.name.data());
    return kExitUsage;
}

namespace {

// --version among a program's own options asks for something it cannot give with them.
bool VersionAmongOptions(const ProgramInfo& program, std::span<const std::string> args) {
    if (!program.takes_options || args.size() < 2) return false;
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--version") return true;
    }
    return false;
}

std::string EnvironmentValue(std::string_view variable) {
    if (variable.empty()) return {};
    const char* value = std::getenv(std::string(variable).c_str());
    return value ? value : "";
}

}  // namespace

int RunProgram(int argc, char** argv, FrontEnd& front_end, const ShowProgram& show) {
    const ProgramInfo& program = front_end.program();
    AnswerHelpOrVersion(argc, argv, program);
    const auto start = std::chrono::steady_clock::now();
    OpenMissingStandardDescriptors();
    ProcessSignals signals;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (VersionAmongOptions(program, args))
        return ReportUsageError(program, "--version must stand alone");
    std::vector<std::string> show_args;
    if (const std::optional<int> exit_code = front_end.parse_arguments(args, show_args))
        return *exit_code;
    const std::string report_path = EnvironmentValue(program.report_variable);

    // A test hook only: sends the program down its run-time error path on cue.
    const auto forced_error = ForcedRunError::from_setting(std::getenv(kForcedRunErrorVariable));
    std::unique_ptr<pc::Clock> clock;
    if (front_end.virtual_clock()) {
        clock = std::make_unique<pc::VirtualClock>();
    } else {
        clock = std::make_unique<pc::RealClock>();
    }
    pc::Machine machine(*clock);
    machine.set_command_line(pc::kShowProgramPath, show_args);
    ShowTiming timing(machine);

    std::string error;
    if (!front_end.attach(machine, signals, error)) {
        // Empty: the front end has said it where it is read (a door's caller on stderr).
        if (!error.empty()) ReportError(program, error);
        return front_end.attach_failed_exit_code();
    }
    signals.set_machine(&machine);
    // The show's time starts once the front end is ready: its start-up is not the show's.
    machine.scheduler().start_schedule();
    const auto show_start = std::chrono::steady_clock::now();
    if (forced_error) forced_error->attach(machine);
    const int show_exit_code = show(machine);

    // The show is over: from now on a termination signal ends the process at once (what
    // is staged removed), and one that came before is read after the machine is let go,
    // so none is lost in between.
    signals.set_machine(nullptr);
    const int signal = signals.termination_signal();
    const auto micros = [](auto duration) {
        return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    };
    std::string report;
    int exit_code =
        front_end.finish(show_exit_code, signal, report_path.empty() ? nullptr : &report);
    // The show's wall time runs on through the front end's exit, to the process's end.
    const int64_t wall_us =
        micros(std::chrono::steady_clock::now() - show_start) - front_end.held_us();
    if (!report_path.empty()) {
        report += TimingReportLines(wall_us, timing.nominal_us(), micros(show_start - start));
        try {
            WriteOutputFile(report_path, report);
        } catch (const OutputError& failure) {
            ReportError(program, failure.what());
            exit_code = kExitFrontEndFailed;
        }
    }
    if (signal != 0) {
        std::fflush(nullptr);
        ProcessSignals::end_by_signal(signal);
    }
    return exit_code;
}

}  // namespace process

#include "terminal/terminal_program.h"

#include <cstdio>
#include <string_view>

#include "process/show_timing.h"
#include "process/staged_output.h"

namespace frontend {

bool TerminalProgram::attach(pc::Machine& machine, ProcessSignals& signals, std::string& error) {
    if (!TerminalSettingsFromEnvironment(settings_, error) || !CheckTerminal(settings_, error))
        return false;
    // Before the terminal is taken: a missing sound device is reported on a plain line.
    audio_ = std::make_unique<LiveAudio>(machine, "velvet1");
    terminal_ = TerminalPresenter::open(machine, signals, settings_, error);
    if (!terminal_) {
        audio_.reset();
        return false;
    }
    machine.scheduler().set_coalesced_waits(true);
    machine.exit().output.set_dos_sink([this](std::string_view bytes) {
        terminal_->release();
        terminal_->write_after_release(bytes);
    });
    return true;
}

int TerminalProgram::finish(int exit_code, int, const RunTimes& times) {
    terminal_->release();
    if (!settings_.report_path.empty()) {
        try {
            WriteOutputFile(
                settings_.report_path,
                terminal_->report_lines() +
                    TimingReportLines(times.wall_us, times.nominal_us, times.startup_us));
        } catch (const OutputError& failure) {
            std::fprintf(stderr, "velvet1: %s\n", failure.what());
        }
    }
    terminal_.reset();
    audio_.reset();
    return exit_code;
}

}  // namespace frontend

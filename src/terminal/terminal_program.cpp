#include "terminal/terminal_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace frontend {

namespace {

void WriteToStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

bool TerminalProgram::attach(pc::Machine& machine, ProcessSignals& signals, std::string& error) {
    if (!TerminalSettingsFromEnvironment(settings_, error) || !CheckTerminal(settings_, error))
        return false;
    // Before the terminal is taken: a missing sound device is reported on a plain line.
    audio_ = std::make_unique<LiveAudio>(machine, program().name);
    terminal_ = TerminalPresenter::open(machine, signals, settings_, error);
    if (!terminal_) {
        audio_.reset();
        return false;
    }
    machine.exit().output.set_dos_sink([this](std::string_view bytes) {
        terminal_->release();
        WriteToStdout(bytes);
    });
    return true;
}

int TerminalProgram::finish(int exit_code, int, std::string* report) {
    terminal_->release();
    if (report) *report += terminal_->report_lines();
    terminal_.reset();
    audio_.reset();
    return exit_code;
}

}  // namespace frontend

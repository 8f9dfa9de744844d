#include "terminal/terminal_program.h"

#include <cstdio>
#include <string_view>

namespace terminal {

namespace {

// A terminal's picture is no sharper in time than a few frames, and the song is heard
// beside it, not on its beat: a buffer of 171 ms wakes SDL's audio thread 6 times a
// second instead of 47, fewer than the screens the show sends.
constexpr int kTerminalAudioBufferFrames = 8192;

}  // namespace

bool TerminalProgram::attach(pc::Machine& machine, process::ProcessSignals& signals,
                             std::string& error) {
    if (!TerminalSettingsFromEnvironment(settings_, error) || !CheckTerminal(settings_, error))
        return false;
    // Before the terminal is taken: a missing sound device is reported on a plain line.
    audio_ =
        std::make_unique<audio::LiveAudio>(machine, program().name, kTerminalAudioBufferFrames);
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

// The song has stopped: the sound device is let go on a thread of its own while the
// terminal is given back, and a close not over by the end is left to end with the process.
int TerminalProgram::finish(int exit_code, int, std::string* report) {
    audio_->close_in_background();
    terminal_->release();
    if (report) *report += terminal_->report_lines();
    terminal_.reset();
    if (!audio_->closed()) audio_->leave_closing();
    audio_.reset();
    return exit_code;
}

}  // namespace terminal

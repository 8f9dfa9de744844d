#include "window/window_program.h"

#include <chrono>
#include <string>

namespace window {

namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t MicrosSince(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start)
        .count();
}

}  // namespace

bool WindowProgram::attach(pc::Machine& machine, process::ProcessSignals& signals,
                           std::string& error) {
    window_ = VgaWindow::open(kWindowTitle, error);
    if (!window_) return false;
    audio_ = std::make_unique<audio::LiveAudio>(machine, program().name);
    presenter_ = std::make_unique<WindowPresenter>(
        machine, *window_, WindowPresenter::Pacing::kShowClock, signals.wake_fd());
    // The process wakes only for a refresh that shows something new.
    machine.scheduler().set_coalesced_waits(true);
    return true;
}

// The song has stopped: the sound device is let go at once, on a thread of its own, and
// the window then stays on the last screen for as long as the user looks at it (a signal
// meanwhile ends the process at once). The report's times leave that look out.
int WindowProgram::finish(int exit_code, int signal, std::string* report) {
    const auto show_end = SteadyClock::now();
    const int64_t frames = presenter_->frames_handed_over();
    const int64_t presents = window_->frames_presented();
    audio_->close_in_background();
    int64_t audio_exit_us = MicrosSince(show_end);

    if (signal == 0 && !window_->close_requested()) {
        const auto hold_start = SteadyClock::now();
        presenter_->hold_last_screen();
        held_us_ = MicrosSince(hold_start);
    }
    presenter_.reset();
    window_.reset();

    // A close that is not over by now is not waited for: the process is about to end.
    const auto audio_end = SteadyClock::now();
    const bool audio_closed = audio_->closed();
    const int64_t audio_close_us = audio_->close_us();
    if (!audio_closed) audio_->leave_closing();
    audio_.reset();
    audio_exit_us += MicrosSince(audio_end);

    if (report) {
        *report += "frames " + std::to_string(frames) + "\npresents " + std::to_string(presents) +
                   "\nheld_us " + std::to_string(held_us_) + "\nexit_us " +
                   std::to_string(MicrosSince(show_end) - held_us_) + "\naudio_exit_us " +
                   std::to_string(audio_exit_us) + "\n";
        if (audio_closed) *report += "audio_close_us " + std::to_string(audio_close_us) + "\n";
    }
    return exit_code;
}

}  // namespace window

#include "window/window_presenter.h"

#include <algorithm>
#include <chrono>

#include "pc/interrupts.h"

namespace frontend {

namespace {

// Both blinks flip every 16 VGA frames.
constexpr int64_t kBlinkFrames = 16;
constexpr auto kHoldPollInterval = std::chrono::milliseconds(100);

}  // namespace

WindowPresenter::WindowPresenter(pc::Machine& machine, VgaWindow& window, Pacing pacing)
    : machine_(machine), window_(window), pacing_(pacing) {
    next_frame_ = VgaFrameAt(machine_.clock().now_us());
    listening_ = machine_.add_time_listener(this);
}

WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::run_due(int64_t now_us) {
    const int64_t frame = VgaFrameAt(now_us);
    next_frame_ = frame + 1;

    const bool in_step = pacing_ == Pacing::kInStep;
    const WindowEvents events = in_step ? window_.pump_events() : window_.take_events();
    if (events.close_requested) machine_.request_termination(0);
    if (events.ctrl_c) machine_.request_break(pc::kIntCtrlC);
    if (events.ctrl_break) machine_.request_break(pc::kIntCtrlBreak);

    if (!cache_.take(machine_.vga(), frame)) return;
    window_.show(cache_.frame(), cache_.phases());
    ++frames_handed_over_;
    if (in_step) window_.wait_until_shown();
}

void WindowPresenter::hold_last_screen() {
    window_.take_events();
    for (;;) {
        const int64_t now_us = machine_.clock().now_us();
        const int64_t frame = VgaFrameAt(now_us);
        if (cache_.take(machine_.vga(), frame)) {
            window_.show(cache_.frame(), cache_.phases());
            ++frames_handed_over_;
        }
        // Awake at the next blink flip, or at once for what the user does.
        const int64_t flip_us = VgaFrameStartUs((frame / kBlinkFrames + 1) * kBlinkFrames);
        const auto timeout =
            std::min(std::chrono::milliseconds((flip_us - now_us) / 1000 + 1), kHoldPollInterval);
        const WindowEvents events = window_.wait_for_events(timeout);
        if (events.close_requested || events.key_pressed) return;
    }
}

}  // namespace frontend

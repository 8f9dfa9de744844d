/*
 * Feeds the machine's text screen to the window, driven by the machine's calls to its time
 * listener. next_due_us names the next moment worth a look; run_due then passes on what the user
 * did and hands the screen over if it changed. cache_ ties the two together: it holds the last
 * screen taken, and comparing the VGA with it tells whether the next refresh matters. Once the
 * show is over, hold_last_screen takes over with a loop of its own on the same cache.
 */
#include "window/window_presenter.h"

#include <algorithm>
#include <chrono>

#include "pc/interrupts.h"

namespace window {

namespace {

// Both blinks flip every 16 VGA frames.
constexpr int64_t kBlinkFrames = 16;
constexpr auto kHoldPollInterval = std::chrono::milliseconds(100);

}  // namespace

WindowPresenter::WindowPresenter(pc::Machine& machine, VgaWindow& window, Pacing pacing,
                                 int signal_wake_fd)
    : machine_(machine), window_(window), pacing_(pacing), signal_wake_fd_(signal_wake_fd) {
    last_look_us_ = machine_.clock().now_us();
    next_frame_ = picture::VgaFrameAt(last_look_us_);
    listening_ = machine_.add_time_listener(this);
}

WindowPresenter::~WindowPresenter() = default;

int64_t WindowPresenter::next_due_us() const {
    const int64_t refresh_us = picture::VgaFrameStartUs(next_frame_);
    if (pacing_ == Pacing::kInStep || !cache_.unchanged(machine_.vga())) return refresh_us;
    const int64_t still_us = std::max(refresh_us, last_look_us_ + kStillLookUs);
    if (!blinks_) return still_us;
    // Rounds up to a multiple of 16, and a refresh already on one counts as the flip itself: 33
    // gives 48, but 32 stays 32.
    const int64_t flip_frame = (next_frame_ + kBlinkFrames - 1) / kBlinkFrames * kBlinkFrames;
    return std::min(still_us, picture::VgaFrameStartUs(flip_frame));
}

void WindowPresenter::run_due(int64_t now_us) {
    const int64_t frame = picture::VgaFrameAt(now_us);
    // Counted from the clock, not from the refresh that was due, so a late call drops the missed
    // ones: due at 10 but run during 13, the next is 14.
    next_frame_ = frame + 1;
    last_look_us_ = now_us;

    const bool in_step = pacing_ == Pacing::kInStep;
    pass_on(in_step ? window_.pump_events() : window_.take_events());

    if (!cache_.take(machine_.vga(), frame)) return;
    const picture::BlinkPhases steady =
        picture::EffectivePhases(cache_.frame(), picture::BlinkPhases{false, false});
    blinks_ = !(steady == picture::BlinkPhases{});
    window_.show(cache_.frame(), cache_.phases());
    ++frames_handed_over_;
    if (in_step) window_.wait_until_shown();
}

void WindowPresenter::passed_to(int64_t time_us) {
    if (pacing_ == Pacing::kInStep || !cache_.unchanged(machine_.vga())) return;
    // A refresh at time_us itself stays due: it may be a blink flip.
    int64_t frame = picture::VgaFrameAt(time_us);
    if (picture::VgaFrameStartUs(frame) < time_us) ++frame;
    next_frame_ = std::max(next_frame_, frame);
}

void WindowPresenter::add_wake_descriptors(int64_t, pc::WakeDescriptors& descriptors) const {
    descriptors.add(window_.events_fd());
    descriptors.add(signal_wake_fd_);
}

void WindowPresenter::run_woken(int64_t) {
    pass_on(window_.take_events());
}

void WindowPresenter::pass_on(const WindowEvents& events) {
    if (events.close_requested) machine_.request_termination(0);
    if (events.ctrl_c) machine_.request_break(pc::kIntCtrlC);
    if (events.ctrl_break) machine_.request_break(pc::kIntCtrlBreak);
}

void WindowPresenter::hold_last_screen() {
    window_.take_events();
    for (;;) {
        const int64_t now_us = machine_.clock().now_us();
        const int64_t frame = picture::VgaFrameAt(now_us);
        if (cache_.take(machine_.vga(), frame)) {
            window_.show(cache_.frame(), cache_.phases());
            ++frames_handed_over_;
        }
        // Awake at the next blink flip, or at once for what the user does.
        const int64_t flip_us = picture::VgaFrameStartUs((frame / kBlinkFrames + 1) * kBlinkFrames);
        // The division cuts off part of a millisecond, so one is added to avoid waking just before
        // the flip: 2,500 us left gives 3 ms. Flips are about 228 ms apart, so the cap often ends
        // the wait first and the loop simply looks again.
        const auto timeout =
            std::min(std::chrono::milliseconds((flip_us - now_us) / 1000 + 1), kHoldPollInterval);
        const WindowEvents events = window_.wait_for_events(timeout);
        if (events.close_requested || events.key_pressed) return;
    }
}

}  // namespace window

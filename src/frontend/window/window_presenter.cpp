#include "frontend/window/window_presenter.h"

#include "pc/frame.h"
#include "pc/interrupts.h"

namespace frontend {

WindowPresenter::WindowPresenter(pc::Machine& machine, VgaWindow& window)
    : machine_(machine), window_(window) {
    next_frame_ = VgaFrameAt(machine_.clock().now_us());
    pacing_ = machine_.add_time_listener(this);
}

WindowPresenter::~WindowPresenter() = default;

void WindowPresenter::run_due(int64_t now_us) {
    const int64_t frame = VgaFrameAt(now_us);
    next_frame_ = frame + 1;

    const WindowEvents events = window_.pump_events();
    if (events.close_requested) machine_.request_termination(0);
    if (events.ctrl_c) machine_.request_break(pc::kIntCtrlC);
    if (events.ctrl_break) machine_.request_break(pc::kIntCtrlBreak);

    // The picture is drawn again only when the screen or a blink phase changed, and
    // presented only when it differs from the one shown (or the window lost it).
    const pc::Frame screen = pc::SampleFrame(machine_.vga());
    const BlinkPhases phases = BlinkPhasesAt(frame);
    const bool same_screen =
        frames_presented_ > 0 && screen == last_screen_ && phases == last_phases_;
    if (same_screen && !window_.needs_redraw()) return;
    if (!same_screen) {
        RenderScreen(screen, phases, drawn_);
        last_screen_ = screen;
        last_phases_ = phases;
        if (frames_presented_ > 0 && drawn_ == shown_ && !window_.needs_redraw()) return;
        std::swap(shown_, drawn_);
    }
    window_.present(shown_);
    ++frames_presented_;
}

}  // namespace frontend

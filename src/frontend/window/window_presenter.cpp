#include "frontend/window/window_presenter.h"

#include "pc/frame.h"
#include "pc/interrupts.h"

namespace frontend {

WindowPresenter::WindowPresenter(pc::Machine& machine, VgaWindow& window)
    : machine_(machine), window_(window) {
    next_frame_ = VgaFrameAt(machine_.clock().now_us());
    machine_.add_time_listener(this);
}

WindowPresenter::~WindowPresenter() {
    machine_.remove_time_listener(this);
}

void WindowPresenter::run_due(int64_t now_us) {
    const int64_t frame = VgaFrameAt(now_us);
    next_frame_ = frame + 1;

    const WindowEvents events = window_.pump_events();
    if (events.close_requested) machine_.request_termination(0);
    if (events.ctrl_c) machine_.request_break(pc::kIntCtrlC);
    if (events.ctrl_break) machine_.request_break(pc::kIntCtrlBreak);

    RenderScreen(pc::SampleFrame(machine_.vga()), BlinkPhasesAt(frame), drawn_);
    if (frames_presented_ > 0 && drawn_ == shown_ && !window_.needs_redraw()) return;
    window_.present(drawn_);
    std::swap(shown_, drawn_);
    ++frames_presented_;
}

}  // namespace frontend

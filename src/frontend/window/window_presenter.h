#pragma once
// Drives a VgaWindow from inside the show's waits: at each VGA frame (70.086 Hz on the
// machine's clock) it handles the window's events and presents the screen when the
// picture changed. Closing the window ends the show at once.

#include "frontend/screen_image.h"
#include "frontend/vga_timing.h"
#include "frontend/window/vga_window.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace frontend {

class WindowPresenter final : public pc::TimeListener {
  public:
    WindowPresenter(pc::Machine& machine, VgaWindow& window);
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    int64_t next_due_us() const override { return VgaFrameStartUs(next_frame_); }
    void run_due(int64_t now_us) override;

    int frames_presented() const { return frames_presented_; }

  private:
    pc::Machine& machine_;
    VgaWindow& window_;
    int64_t next_frame_ = 0;
    ScreenImage shown_;
    ScreenImage drawn_;
    pc::Frame last_screen_;
    BlinkPhases last_phases_;
    int frames_presented_ = 0;
    pc::Subscription pacing_;
};

}  // namespace frontend

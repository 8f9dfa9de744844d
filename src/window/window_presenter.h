#pragma once
// Drives a VgaWindow from inside the show's waits: at each VGA frame (70.086 Hz on the
// machine's clock) it passes on what the user did in the window and hands the screen
// over when it changed. It never waits for the window (unless told to, for runs on a
// virtual clock), so drawing cannot make the show late. Closing the window ends the
// show at once. After the show it keeps the last screen, as a DOS screen stayed.

#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/vga_timing.h"
#include "window/vga_window.h"

namespace frontend {

class WindowPresenter final : public pc::TimeListener {
  public:
    enum class Pacing {
        kShowClock,  // the show never waits for the window: frames the window is still
                     // busy for are skipped
        kInStep,     // each frame waits until the window has it on screen (virtual clock)
    };

    WindowPresenter(pc::Machine& machine, VgaWindow& window, Pacing pacing = Pacing::kShowClock);
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    int64_t next_due_us() const override { return VgaFrameStartUs(next_frame_); }
    void run_due(int64_t now_us) override;

    // After the show: the last screen stays, its cursor blinking on, until the user closes
    // the window or presses a key. What the user did during the show does not count.
    void hold_last_screen();

    // Changed screens handed to the window.
    int64_t frames_handed_over() const { return frames_handed_over_; }

  private:
    pc::Machine& machine_;
    VgaWindow& window_;
    Pacing pacing_;
    int64_t next_frame_ = 0;
    RenderCache cache_{RenderCache::Kind::kFrameAndBlink};
    int64_t frames_handed_over_ = 0;
    pc::Subscription listening_;  // last: unsubscribed before the rest goes
};

}  // namespace frontend

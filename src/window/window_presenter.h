#pragma once
// Drives a VgaWindow from inside the show's waits: on the VGA's refresh grid (70.086 Hz
// on the machine's clock) it hands the screen over when it changed. It looks only at
// refreshes that can show something new (a change, a blink flip), so a still screen
// does not wake the process; what the user does in the window and termination signals
// end a sleep themselves. It never waits for the window (unless told to, for runs on a
// virtual clock), so drawing cannot make the show late. Closing the window ends the
// show at once. After the show it keeps the last screen, as a DOS screen stayed.

#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/vga_timing.h"
#include "window/vga_window.h"

namespace window {

class WindowPresenter final : public pc::TimeListener {
  public:
    enum class Pacing {
        kShowClock,  // the show never waits for the window: frames the window is still
                     // busy for are skipped
        kInStep,     // every refresh passes on the window's events and waits until the
                     // window has the screen on it (virtual clock)
    };

    // `signal_wake_fd`: readable once a signal came for the show (ProcessSignals), or -1.
    WindowPresenter(pc::Machine& machine, VgaWindow& window, Pacing pacing = Pacing::kShowClock,
                    int signal_wake_fd = -1);
    ~WindowPresenter() override;
    WindowPresenter(const WindowPresenter&) = delete;
    WindowPresenter& operator=(const WindowPresenter&) = delete;

    // The next refresh while the screen has changed since the last one handed over; else
    // the next blink flip that shows, or a look kStillLookUs on.
    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;
    // The refreshes up to time_us show the screen as it stands (see TimeListener).
    void passed_to(int64_t time_us) override;
    void add_wake_descriptors(int64_t until_us, pc::WakeDescriptors& descriptors) const override;
    // The user did something the show must hear of at once (the close box, a break key).
    void run_woken(int64_t now_us) override;

    // After the show: the last screen stays, its cursor blinking on, until the user closes
    // the window or presses a key. What the user did during the show does not count.
    void hold_last_screen();

    // Changed screens handed to the window.
    int64_t frames_handed_over() const { return frames_handed_over_; }

    // A safety net only: events and signals end a sleep themselves.
    static constexpr int64_t kStillLookUs = 1'000'000;

  private:
    void pass_on(const WindowEvents& events);

    pc::Machine& machine_;
    VgaWindow& window_;
    Pacing pacing_;
    int signal_wake_fd_;
    int64_t next_frame_ = 0;
    int64_t last_look_us_ = 0;
    bool blinks_ = false;  // the last screen handed over has a visible cursor or blinking cells
    picture::RenderCache cache_{picture::RenderCache::Kind::kFrameAndBlink};
    int64_t frames_handed_over_ = 0;
    pc::Subscription listening_;  // last: unsubscribed before the rest goes
};

}  // namespace window

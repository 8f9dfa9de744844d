#pragma once
// The page's clocks. Every wait gives control back to the browser (the program's stack is
// set aside by Asyncify until the timer fires), so the page stays responsive while the
// show's code runs as the straight sequence it was written as.

#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/scheduler.h"

namespace web {

// Real time from the page's monotonic clock. While paused (a hidden tab) time stands still
// for the show, so it picks up where it stopped instead of rushing to catch up.
//
// A page's timers fire late, by milliseconds, and drawing a picture takes some: neither is
// the program working past its schedule. So the show's time stands at the last deadline it
// slept to until real time is more than kSlackUs past it; the machine's schedule of waits
// then holds, and the show keeps its nominal length, at most kSlackUs behind real time.
// Holding the time also keeps the program's own work between waits out of the show's
// time, as on the recorder's clock: the few microseconds from the cursor's return to the
// exit never cross a frame, so the page ends on the recorder's last frame.
class BrowserClock final : public pc::Clock {
  public:
    BrowserClock();
    int64_t now_us() const override;
    void sleep_until_us(int64_t deadline_us) override;
    pc::TimeOfDay time_of_day() const override;

    void set_paused(bool paused);
    bool paused() const { return paused_since_us_ >= 0; }
    // Real time since the clock was made (the show's time zero), less the pauses.
    int64_t elapsed_us() const;

    // The schedule's own slack: the show's time lags real time by at most what the
    // schedule still makes up, so a page that falls further behind restarts the schedule
    // from now, as a stalled native show does.
    static constexpr int64_t kSlackUs = pc::kScheduleSlackUs;

    // Turns given to the browser for a wait (timers set).
    int64_t turns() const { return turns_; }

  private:
    int64_t origin_us_;
    int64_t paused_total_us_ = 0;
    int64_t paused_since_us_ = -1;  // page time when the pause began, or -1
    int64_t deadline_reached_us_ = 0;
    int64_t turns_ = 0;
};

// The virtual clock, as fast as the page can run it: waits advance it at once, and every
// tenth of a second of work the browser gets a turn, so the tab never hangs. `before_yield`
// runs just before each turn (to show the show's progress).
class YieldingVirtualClock final : public pc::Clock {
  public:
    explicit YieldingVirtualClock(std::function<void()> before_yield = {})
        : before_yield_(std::move(before_yield)) {}
    int64_t now_us() const override { return clock_.now_us(); }
    void sleep_until_us(int64_t deadline_us) override;
    pc::TimeOfDay time_of_day() const override { return clock_.time_of_day(); }

  private:
    pc::VirtualClock clock_;
    std::function<void()> before_yield_;
    double last_yield_ms_ = -1;
    int sleeps_since_look_ = 0;
};

// Milliseconds of the page's monotonic clock.
double PageNowMs();

}  // namespace web

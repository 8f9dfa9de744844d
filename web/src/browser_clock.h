#pragma once
// The page's clocks. Every wait gives control back to the browser (the program's stack is
// set aside by Asyncify until the timer fires), so the page stays responsive while the
// show's code runs as the straight sequence it was written as.

#include <cstdint>
#include <functional>

#include "pc/clock.h"

namespace web {

// Real time from the page's monotonic clock. While paused (a hidden tab) time stands still
// for the show, so it picks up where it stopped instead of rushing to catch up. A timer
// that fires late needs nothing here: the machine's schedule of waits makes it up.
class BrowserClock final : public pc::Clock {
  public:
    BrowserClock();
    int64_t now_us() const override;
    void sleep_until_us(int64_t deadline_us) override;
    pc::TimeOfDay time_of_day() const override;

    void set_paused(bool paused);
    bool paused() const { return paused_since_us_ >= 0; }

  private:
    // Real time since the start, less the pauses.
    int64_t elapsed_us() const;

    int64_t origin_us_;
    int64_t paused_total_us_ = 0;
    int64_t paused_since_us_ = -1;  // page time when the pause began, or -1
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

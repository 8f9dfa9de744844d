#include "browser_clock.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "page_bridge.h"

namespace web {

namespace {

// How long the virtual clock runs before the browser gets its turn: each turn costs the
// page a few milliseconds, in which it may draw.
constexpr double kWorkSliceMs = 100;
// Waits are microseconds of work apart: the page's clock is read every so many of them.
constexpr int kSleepsPerLook = 64;

// A turn of the browser's event loop: a timer for a real wait; a message for a bare yield,
// which unlike a zero timer is not held back 4 ms once timers nest. (No arrow functions
// here: the formatter would split their `=>`.)
EM_ASYNC_JS(void, PageSleepMs, (int ms), {
    await new Promise(function(resolve) {
        if (ms > 0) {
            setTimeout(resolve, ms);
        } else {
            const channel = new MessageChannel();
            channel.port1.onmessage = resolve;
            channel.port2.postMessage(0);
        }
    });
});

int64_t PageNowUs() {
    return static_cast<int64_t>(std::llround(PageNowMs() * 1000.0));
}

}  // namespace

double PageNowMs() {
    return emscripten_get_now();
}

BrowserClock::BrowserClock() : origin_us_(PageNowUs()) {}

int64_t BrowserClock::elapsed_us() const {
    const int64_t page_now = paused() ? paused_since_us_ : PageNowUs();
    return page_now - origin_us_ - paused_total_us_;
}

int64_t BrowserClock::now_us() const {
    return std::max(deadline_reached_us_, elapsed_us() - kSlackUs);
}

void BrowserClock::sleep_until_us(int64_t deadline_us) {
    if (paused()) {
        // Nothing runs while held: the page wakes the show when it lets it go on.
        AwaitResume();
        return;
    }
    const int64_t remaining_us = deadline_us - elapsed_us();
    if (remaining_us > 0) {
        PageSleepMs(static_cast<int>((remaining_us + 999) / 1000));
        ++turns_;
    }
    if (elapsed_us() >= deadline_us)
        deadline_reached_us_ = std::max(deadline_reached_us_, deadline_us);
}

pc::TimeOfDay BrowserClock::time_of_day() const {
    const double local_ms = EM_ASM_DOUBLE({
        const now = new Date();
        return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 +
               now.getMilliseconds();
    });
    return pc::TimeOfDayFromMicros(static_cast<int64_t>(local_ms) * 1000);
}

void BrowserClock::set_paused(bool paused) {
    if (paused == this->paused()) return;
    const int64_t page_now = PageNowUs();
    if (paused) {
        paused_since_us_ = page_now;
    } else {
        paused_total_us_ += page_now - paused_since_us_;
        paused_since_us_ = -1;
    }
}

void YieldingVirtualClock::sleep_until_us(int64_t deadline_us) {
    clock_.sleep_until_us(deadline_us);
    if (++sleeps_since_look_ < kSleepsPerLook) return;
    sleeps_since_look_ = 0;
    const double now_ms = PageNowMs();
    if (last_yield_ms_ < 0) last_yield_ms_ = now_ms;
    if (now_ms - last_yield_ms_ < kWorkSliceMs) return;
    if (before_yield_) before_yield_();
    PageSleepMs(0);
    last_yield_ms_ = PageNowMs();
}

}  // namespace web

#include "pc/scheduler.h"

#include <algorithm>

#include "pc/tick_schedule.h"
#include "pc/unwind.h"

namespace pc {

Scheduler::Scheduler(Clock& clock, InterruptVectorTable& vectors,
                     ObserverList<ShowObserver*>& observers)
    : clock_(clock), vectors_(vectors), observers_(observers), wait_deadline_us_(clock.now_us()) {}

// The tick schedule with microseconds as its frames.
int64_t Scheduler::tick_time_us(int64_t tick) {
    return TickSchedule::tick_frame(tick, 1'000'000);
}

int64_t Scheduler::ticks_by(int64_t time_us) {
    return TickSchedule::ticks_before(time_us + 1, 1'000'000);
}

void Scheduler::request_break(uint8_t vector) {
    if (vector == kIntCtrlC) {
        pending_ctrl_c_.fetch_add(1);
    } else if (vector == kIntCtrlBreak) {
        pending_ctrl_break_.fetch_add(1);
    }
}

void Scheduler::deliver_async_events() {
    if (termination_requested_.load()) throw HostTerminationUnwind{termination_signal_.load()};
    while (pending_ctrl_break_.load() > 0) {
        pending_ctrl_break_.fetch_sub(1);
        vectors_.raise(kIntCtrlBreak);
    }
    while (pending_ctrl_c_.load() > 0) {
        pending_ctrl_c_.fetch_sub(1);
        vectors_.raise(kIntCtrlC);
    }
}

void Scheduler::idle_until_us(int64_t deadline_us) {
    idle(deadline_us, coalesce_);
}

void Scheduler::idle(int64_t deadline_us, bool may_end_early) {
    for (;;) {
        deliver_async_events();
        int64_t now = clock_.now_us();
        listeners_.notify([now](TimeListener* listener) {
            if (listener->next_due_us() <= now) listener->run_due(now);
        });
        if (now >= deadline_us) return;
        int64_t next = deadline_us;
        const bool coalesce = coalesce_;
        listeners_.notify([&next, coalesce, deadline_us](TimeListener* listener) {
            if (coalesce && !listener->wakes()) return;
            const int64_t due = listener->next_due_us();
            next = std::min(next, due < deadline_us ? listener->due_within_us(deadline_us) : due);
        });
        if (may_end_early && next >= deadline_us) {
            listeners_.notify(
                [deadline_us](TimeListener* listener) { listener->passed_to(deadline_us); });
            return;
        }
        const int64_t until_us = std::max(next, now + 1);
        WakeDescriptors descriptors;
        listeners_.notify([until_us, &descriptors](TimeListener* listener) {
            listener->add_wake_descriptors(until_us, descriptors);
        });
        clock_.sleep_until_readable_us(until_us, descriptors);
        if (descriptors.count == 0) continue;
        const int64_t woken_us = clock_.now_us();
        if (woken_us < until_us)
            listeners_.notify(
                [woken_us](TimeListener* listener) { listener->run_woken(woken_us); });
    }
}

void Scheduler::catch_up() {
    if (coalesce_) idle(wait_deadline_us_, false);
}

// Waits are laid on a schedule: each ends `delay_ms` after the last one was due to end,
// so the time spent between waits (the program's work, a late wake-up) does not add up;
// a wait that starts a little late is that much shorter. Only a program that has fallen
// far behind (a stop with Ctrl-Z, a long stall) starts the schedule again from now, so
// the show never rushes to catch up.
void Scheduler::wait_with_schedule(int delay_ms) {
    const int64_t now = clock_.now_us();
    const int64_t delay_us = int64_t{delay_ms} * 1000;
    const int64_t on_schedule_us = wait_deadline_us_ + delay_us;
    wait_deadline_us_ = now - on_schedule_us <= kScheduleSlackUs ? on_schedule_us : now + delay_us;
    idle_until_us(wait_deadline_us_);
}

void Scheduler::wait_ms(int delay_ms) {
    observers_.notify([&](ShowObserver* observer) { observer->on_wait(delay_ms); });
    wait_with_schedule(delay_ms);
}

void Scheduler::pause_ms(int delay_ms) {
    observers_.notify([&](ShowObserver* observer) { observer->on_pause(delay_ms); });
    wait_with_schedule(delay_ms);
}

void Scheduler::yield_until_next_tick() {
    // The caller watches the clock itself (the closing wait): it must really sleep, or it
    // would spin, coalesced or not.
    const int64_t now = clock_.now_us();
    idle(tick_time_us(ticks_by(now) + 1), false);
}

}  // namespace pc

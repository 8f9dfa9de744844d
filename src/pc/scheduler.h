#pragma once
// The scheduler: every wait of the show, the listeners that need the main flow at points
// in time while it waits, and the events that other threads and signal handlers hand to
// the main flow (break keys, the request to end).

#include <atomic>
#include <cstdint>

#include "pc/clock.h"
#include "pc/interrupts.h"
#include "pc/show_events.h"
#include "pc/subscription.h"
#include "pc/time_listener.h"

namespace pc {

// How far behind its schedule the show may fall and still catch up in later waits.
inline constexpr int64_t kScheduleSlackUs = 50'000;

class Scheduler {
  public:
    Scheduler(Clock& clock, InterruptVectorTable& vectors, ObserverList<ShowObserver*>& observers);

    // Lays the waits from now on: what a front end took to start is not the show's time,
    // and its first waits must not be cut short to make it up.
    void start_schedule() { wait_deadline_us_ = clock_.now_us(); }
    // The show's own millisecond wait (console Delay), and waits the port adds itself.
    void wait_ms(int delay_ms);
    void pause_ms(int delay_ms);
    // Lets time pass to deadline_us, running due listeners and pending break keys.
    void idle_until_us(int64_t deadline_us);
    // Gives the processor back until the next BIOS timer tick.
    void yield_until_next_tick();

    // Coalesced waits (a live front end on the real clock): a wait that ends before any
    // listener is due returns without sleeping, so the show's code between two refreshes
    // runs in one go and the process wakes only when something is due. Every listener
    // still runs at its own moment and sees the show exactly as it stands then.
    void set_coalesced_waits(bool on) { coalesce_ = on; }
    // With coalesced waits, sleeps until real time reaches the end of the last wait, so
    // what comes next (a write to the sound chip) lands on its own moment.
    void catch_up();
    // The BIOS tick schedule in microseconds: when tick k falls, how many fell by a time.
    static int64_t tick_time_us(int64_t tick);
    static int64_t ticks_by(int64_t time_us);

    // The listener runs while the show waits, until the subscription is gone.
    Subscription add_time_listener(TimeListener* listener) { return listeners_.add(listener); }

    // Safe from signal handlers and other threads: delivered in the main flow.
    void request_break(uint8_t vector);  // kIntCtrlC or kIntCtrlBreak
    // signal = 0: the window was closed.
    void request_termination(int signal) {
        termination_signal_.store(signal);
        termination_requested_.store(true);
    }
    // Raises pending break interrupts; throws HostTerminationUnwind when asked to end.
    void deliver_async_events();

  private:
    void wait_with_schedule(int delay_ms);
    // idle_until_us, where a coalesced wait may end early (at once, nothing being due
    // before its deadline) or must sleep to its deadline (a catch-up, a time slice given
    // back). Either way, coalesced, only listeners that wake the process end a sleep.
    void idle(int64_t deadline_us, bool may_end_early);

    Clock& clock_;
    InterruptVectorTable& vectors_;
    ObserverList<ShowObserver*>& observers_;
    ObserverList<TimeListener*> listeners_;
    int64_t wait_deadline_us_ = 0;
    bool coalesce_ = false;
    std::atomic<int> pending_ctrl_c_{0};
    std::atomic<int> pending_ctrl_break_{0};
    std::atomic<int> termination_signal_{0};
    std::atomic<bool> termination_requested_{false};
};

}  // namespace pc

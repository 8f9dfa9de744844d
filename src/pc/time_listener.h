#pragma once
// Something that needs the main flow at points in time while the show waits: a front end
// sampling frames, an audio pump on the virtual clock, a key reader. Its own header, so
// a listener needs neither the machine nor the scheduler to be declared.

#include <array>
#include <cstdint>

namespace pc {

// Descriptors a sleep also ends on when one of them is readable (or hung up): a few at
// most, so gathering them before each sleep costs nothing.
struct WakeDescriptors {
    std::array<int, 4> fds{};
    int count = 0;
    void add(int fd) {
        if (fd >= 0 && count < static_cast<int>(fds.size())) fds[count++] = fd;
    }
};

class TimeListener {
  public:
    virtual ~TimeListener() = default;
    virtual int64_t next_due_us() const = 0;
    // When it is due, judged exactly, for a wait that ends at deadline_us: a listener may
    // find it has nothing to do at a next_due_us() inside the wait, since the show runs no
    // code before then; it may then pass over those moments. Asked only there, so it may cost
    // more than next_due_us().
    virtual int64_t due_within_us(int64_t deadline_us) {
        (void)deadline_us;
        return next_due_us();
    }
    // Must move next_due_us() past now_us.
    virtual void run_due(int64_t now_us) = 0;
    // The show went on to time_us without a wake-up, this listener being due no earlier:
    // what it looks at stands as it is up to then, however far behind real time is.
    virtual void passed_to(int64_t time_us) { (void)time_us; }
    // Whether the process must wake for this listener. One that only keeps something up
    // to date (a sound card nobody hears) runs whenever the main flow runs anyway once
    // it is due, and before a music call.
    virtual bool wakes() const { return true; }
    // What must end a sleep that lasts until `until_us` before its time: keys typed
    // while nothing else would look for them, the pipe a signal handler writes. The
    // listener's run_woken() then runs at once, wherever its next moment falls.
    virtual void add_wake_descriptors(int64_t until_us, WakeDescriptors& descriptors) const {
        (void)until_us;
        (void)descriptors;
    }
    // A sleep ended before its time (a descriptor became readable, a signal came).
    virtual void run_woken(int64_t now_us) { (void)now_us; }
};

}  // namespace pc

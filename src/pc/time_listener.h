#pragma once
// Something that needs the main flow at points in time while the show waits: a front end
// sampling frames, an audio pump on the virtual clock, a key reader. Its own header, so
// a listener needs neither the machine nor the scheduler to be declared.

#include <cstdint>

namespace pc {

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
    // Whether the process must wake for this listener. One that only keeps something up
    // to date (a sound card nobody hears) runs whenever the main flow runs anyway once
    // it is due, and before a music call.
    virtual bool wakes() const { return true; }
};

}  // namespace pc

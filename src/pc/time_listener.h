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
    // Must move next_due_us() past now_us.
    virtual void run_due(int64_t now_us) = 0;
    // Whether the process must wake for this listener. One that only keeps something up
    // to date (a sound card nobody hears) runs whenever the main flow runs anyway once
    // it is due, and before a music call.
    virtual bool wakes() const { return true; }
};

}  // namespace pc

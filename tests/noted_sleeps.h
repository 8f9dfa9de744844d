#pragma once
// For tests of waits coalesced: virtual time that moves only when slept to and notes each
// sleep's deadline (each sleep is a wake-up), and a DAC step the show could make.

#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace testing_waits {

class SleepNotingClock final : public pc::Clock {
  public:
    int64_t now_us() const override { return now_us_; }
    void sleep_until_us(int64_t deadline_us) override {
        sleeps_to_us.push_back(deadline_us);
        if (deadline_us > now_us_) now_us_ = deadline_us;
    }
    pc::TimeOfDay time_of_day() const override { return pc::TimeOfDayFromMicros(now_us_); }
    int sleeps() const { return static_cast<int>(sleeps_to_us.size()); }
    std::vector<int64_t> sleeps_to_us;

  private:
    int64_t now_us_ = 0;
};

// DAC entry 1 to (red, 0, 0).
inline void SetRed(pc::Machine& machine, int red) {
    machine.out_port(pc::kPortDacWriteIndex, 1);
    machine.out_port(pc::kPortDacData, static_cast<uint8_t>(red));
    machine.out_port(pc::kPortDacData, 0);
    machine.out_port(pc::kPortDacData, 0);
}

}  // namespace testing_waits

#pragma once
// Time for the modelled PC: a steady clock for waits and the local time of day for
// DOS, either real or virtual (waits advance a virtual clock at once).

#include <cstdint>

#include "pc/time_listener.h"

namespace pc {

struct TimeOfDay {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

inline constexpr int64_t kMicrosPerDay = int64_t{86'400} * 1'000'000;

class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t now_us() const = 0;
    // Sleeps towards deadline_us; may return early when a signal arrives, so callers loop.
    virtual void sleep_until_us(int64_t deadline_us) = 0;
    // The same, returning early as well once one of `descriptors` is readable. A clock
    // without descriptors to watch (a virtual one) just sleeps.
    virtual void sleep_until_readable_us(int64_t deadline_us, const WakeDescriptors& descriptors) {
        (void)descriptors;
        sleep_until_us(deadline_us);
    }
    virtual TimeOfDay time_of_day() const = 0;
};

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(int64_t start_of_day_us = int64_t{12} * 3600 * 1'000'000)
        : start_of_day_us_(start_of_day_us) {}
    int64_t now_us() const override { return now_us_; }
    void sleep_until_us(int64_t deadline_us) override {
        if (deadline_us > now_us_) now_us_ = deadline_us;
    }
    TimeOfDay time_of_day() const override;

  private:
    int64_t start_of_day_us_;
    int64_t now_us_ = 0;
};

class RealClock final : public Clock {
  public:
    RealClock();
    int64_t now_us() const override;
    void sleep_until_us(int64_t deadline_us) override;
    void sleep_until_readable_us(int64_t deadline_us, const WakeDescriptors& descriptors) override;
    TimeOfDay time_of_day() const override;

  private:
    int64_t origin_ns_;
};

// Splits microseconds since midnight into a DOS time-of-day reading.
TimeOfDay TimeOfDayFromMicros(int64_t micros_of_day);

}  // namespace pc

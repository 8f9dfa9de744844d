// The show's waits keep their schedule on a clock that wakes late: lateness is made up
// in the waits that follow, and only a stall (a stop with Ctrl-Z) starts the schedule
// again, without the show rushing to catch up.

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/machine.h"

namespace {

// Every sleep ends `late_us` after its deadline, as a loaded system's do.
class LateClock final : public pc::Clock {
  public:
    explicit LateClock(int64_t late_us) : late_us_(late_us) {}
    int64_t now_us() const override { return now_us_; }
    void sleep_until_us(int64_t deadline_us) override {
        if (deadline_us > now_us_) now_us_ = deadline_us + late_us_;
    }
    pc::TimeOfDay time_of_day() const override { return pc::TimeOfDayFromMicros(now_us_); }
    void stall(int64_t us) { now_us_ += us; }

  private:
    int64_t late_us_;
    int64_t now_us_ = 0;
};

TEST(WaitSchedule, LateWakeUpsAndWorkDoNotAddUpButAStallStartsAfresh) {
    LateClock clock(300);
    pc::Machine machine(clock);
    for (int i = 0; i < 1000; ++i) {
        machine.wait_ms(2);
        clock.stall(100);  // the program's own work between waits
    }
    EXPECT_LE(clock.now_us(), 2'000'000 + 300 + 100) << "late by one wake-up, not a thousand";

    const int64_t before_stall = clock.now_us();
    clock.stall(5'000'000);
    machine.wait_ms(30);
    EXPECT_EQ(clock.now_us(), before_stall + 5'000'000 + 30'000 + 300)
        << "after a stall the wait is whole: nothing is rushed";
}

// A slow start (a window and a sound device opening) before the show: its first waits
// are whole when the schedule starts with the show, and cut short when it started with the
// machine.
TEST(WaitSchedule, AStartedScheduleLeavesTheStartUpOut) {
    for (const bool started : {false, true}) {
        LateClock clock(0);
        pc::Machine machine(clock);
        clock.stall(40'000);
        if (started) machine.scheduler().start_schedule();
        machine.wait_ms(30);
        machine.wait_ms(30);
        EXPECT_EQ(clock.now_us(), started ? 100'000 : 60'000) << started;
    }
}

}  // namespace

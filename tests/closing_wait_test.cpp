// The closing wait: three seconds on the DOS time of day, giving time slices to the host
// meanwhile, whatever second, minute or day it starts in.

#include <gtest/gtest.h>

#include <string>

#include "multitask/multitask.h"
#include "pc/machine.h"
#include "scripted_host.h"
#include "show/closing.h"

namespace {

struct LengthCase {
    const char* what;
    int64_t start_of_day_ms;
    int64_t min_ms, max_ms;  // how long the wait lasts
};

TEST(ClosingWait, LastsUntilTheClockShowsThreeSecondsMore) {
    constexpr int64_t kTickMs = 55;
    const LengthCase cases[] = {
        {"on a second", ((12 * 60) * 60) * 1000LL, 3000, 3000 + kTickMs},
        {"late in a second", ((12 * 60) * 60) * 1000LL + 990, 2010, 2010 + kTickMs},
        {"across the hour", ((10 * 60 + 59) * 60 + 58) * 1000LL + 500, 2500, 2500 + kTickMs},
        {"across midnight", ((23 * 60 + 59) * 60 + 58) * 1000LL + 500, 1500, 1500 + kTickMs},
    };
    for (const LengthCase& c : cases) {
        pc::VirtualClock clock(c.start_of_day_ms * 1000);
        pc::Machine machine(clock);
        int slices = 0;
        show::WaitThreeSeconds(machine.console(), [&] {
            ++slices;
            machine.scheduler().yield_until_next_tick();
        });
        EXPECT_GE(clock.now_us(), c.min_ms * 1000) << c.what;
        EXPECT_LE(clock.now_us(), c.max_ms * 1000) << c.what;
        EXPECT_GE(slices, 1) << c.what;
    }
}

TEST(ClosingWait, GivesASliceBeforeTheFirstNewReading) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    int readings_after_slice = 0;
    // A clock that has already moved on still costs one slice.
    show::WaitThreeSeconds(machine.console(), [&] {
        ++readings_after_slice;
        clock.sleep_until_us(clock.now_us() + 10'000'000);
    });
    EXPECT_EQ(readings_after_slice, 1);
}

struct HostCase {
    const char* what;
    int64_t start_of_day_s;
    int64_t start_fraction_us;
    int64_t min_us, max_us;
};

TEST(ClosingWait, ReleasesEveryTurnToTheHostAcrossMinuteAndMidnight) {
    const int64_t tick_us = pc::Scheduler::tick_time_us(1);
    const HostCase cases[] = {
        {"minute changes", (13 * 60 + 59) * 60 + 59, 0, 3'000'000, 3'000'000 + tick_us},
        {"minute changes late in a second", 8 * 3600 + 59, 999'000, 2'001'000, 2'001'000 + tick_us},
        // 23:59:58.5: the first reading after midnight is most of a day away and ends it.
        {"midnight", 23 * 3600 + 59 * 60 + 58, 500'000, 1'500'000, 1'500'000 + tick_us},
        {"just before midnight", 23 * 3600 + 59 * 60 + 59, 990'000, 10'000, 10'000 + tick_us},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.what);
        pc::VirtualClock clock(c.start_of_day_s * 1'000'000 + c.start_fraction_us);
        pc::Machine machine(clock);
        testing_support::ScriptedHost host;
        machine.set_host(&host);
        multitask::Multitask multitask(machine);
        multitask.MultitaskInit();
        host.calls.clear();
        show::WaitThreeSeconds(machine.console(), [&] { multitask.GiveTimeSlice(); });
        EXPECT_GE(clock.now_us(), c.min_us);
        EXPECT_LE(clock.now_us(), c.max_us);
        ASSERT_FALSE(host.calls.empty());
        size_t releases = 0;
        for (const std::string& call : host.calls)
            releases += call == "int 2F ax=1680 bx=0000 cx=0000 dx=0000";
        // Each turn: one release, then the time of day asked of DOS.
        EXPECT_EQ(releases * 2, host.calls.size() - 1);
        EXPECT_EQ(static_cast<int64_t>(releases), pc::Scheduler::ticks_by(clock.now_us() - 1) + 1);
    }
}

}  // namespace

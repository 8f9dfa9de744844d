/*
 * Checks a hook that makes a program end in a run-time error on request, at a named event or after
 * a number of milliseconds. It is attached before the run and acts during the program's reports
 * and waits.
 */
#include "process/forced_run_error.h"

#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

TEST(ForcedRunError, AnEmptyOrMissingSettingInstallsNothing) {
    EXPECT_EQ(process::ForcedRunError::from_setting(nullptr), nullptr);
    EXPECT_EQ(process::ForcedRunError::from_setting(""), nullptr);
}

TEST(ForcedRunError, FailsAtTheNamedEventOrAfterTheGivenMilliseconds) {
    struct Case {
        const char* setting;
        int64_t want_failed_at_us;
    };
    // Two waits of 1000 ms pass before the slice event, hence 2'000'000 us. 1500 must fail halfway
    // through the second wait, not at its end. A text that matches no reported event lets the
    // program finish, marked here by -1.
    const Case cases[] = {
        {"slice", 2'000'000},
        {"1500", 1'500'000},
        {"0", 0},
        {"never reported", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        std::string out;
        machine.exit().output.set_dos_sink([&](std::string_view b) { out += b; });
        auto hook = process::ForcedRunError::from_setting(c.setting);
        ASSERT_NE(hook, nullptr);
        hook->attach(machine);
        const int code = machine.Run([&] {
            machine.report_event(pc::ShowEvent::kMusicStart);
            machine.wait_ms(1000);
            machine.wait_ms(1000);
            machine.report_event(pc::ShowEvent::kTimeSlice);
            machine.wait_ms(1000);
        });
        if (c.want_failed_at_us < 0) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(code, process::kForcedRunErrorCode);
            EXPECT_EQ(clock.now_us(), c.want_failed_at_us);
            EXPECT_EQ(out, "Runtime error 201 at 0006:00F0.\r\n");
        }
    }
}

}  // namespace

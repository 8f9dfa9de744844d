// The page's presenter and last-frame keeper with its waits coalesced: the show's code runs
// on past waits without waking, so the clock lags the show's time, yet a change still
// shows at the VGA frame after its own moment, and the page ends on the screen as it stood
// at the recorder's last frame.

#include <gtest/gtest.h>

#include <vector>

#include "canvas_presenter.h"
#include "last_frame_keeper.h"
#include "noted_sleeps.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "picture/screen_image.h"
#include "picture/vga_timing.h"

namespace {

using testing_waits::SetRed;
using testing_waits::SleepNotingClock;

TEST(WebListeners, AChangeAfterWaitsPassedWithoutWakingShowsAtTheFrameAfterItsOwnMoment) {
    SleepNotingClock clock;
    pc::Machine machine(clock);
    machine.scheduler().set_coalesced_waits(true);
    web::CanvasPresenter presenter(machine, web::CanvasPresenter::Pace::kWhenChanged);
    // The first screen at frame 1; then nothing new to draw, and the waits up to 40 ms pass
    // without a wake-up, the clock left at frame 1.
    for (int i = 0; i < 20; ++i) machine.pause_ms(2);
    const std::vector<int64_t> first_frame = {picture::VgaFrameStartUs(1)};
    ASSERT_EQ(clock.sleeps_to_us, first_frame);
    SetRed(machine, 33);
    machine.pause_ms(30);
    const std::vector<int64_t> then_the_change = {
        picture::VgaFrameStartUs(1), picture::VgaFrameStartUs(picture::VgaFrameAt(40'000) + 1)};
    EXPECT_EQ(clock.sleeps_to_us, then_the_change);
    EXPECT_EQ(presenter.pictures(), 2);
}

TEST(WebListeners, ThePageEndsOnTheScreenAsItStoodAtTheRecordersLastFrame) {
    // The recorder's frames fall every 1/70 s: 42,858 us is the last before the end at 50 ms.
    struct Case {
        const char* name;
        std::vector<int64_t> change_us;  // red k + 1 set at change_us[k]
        int shown_red;
    };
    const Case cases[] = {
        {"the last change before the last frame", {5'000, 10'000, 20'000, 30'000, 40'000}, 5},
        {"changes after the last frame are not yet seen", {10'000, 40'000, 43'000, 49'000}, 2},
        {"a change at the last frame's time comes after it", {20'000, 42'858}, 1},
        {"the state shown can be older than a frame period", {20'000, 43'000, 49'000}, 1},
        {"many changes in the last frame period",
         {41'000, 42'000, 43'000, 44'000, 45'000, 48'000},
         2},
        {"no change at all", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SleepNotingClock clock;
        pc::Machine machine(clock);
        machine.scheduler().set_coalesced_waits(true);
        web::LastFrameKeeper keeper(machine);
        int64_t at_us = 0;
        std::vector<pc::Frame> states{pc::SampleFrame(machine.vga())};
        for (size_t k = 0; k < c.change_us.size(); ++k) {
            const int64_t change_us = c.change_us[k];
            if (change_us > at_us) machine.scheduler().idle_until_us(change_us);
            at_us = change_us;
            SetRed(machine, static_cast<int>(k) + 1);
            states.push_back(pc::SampleFrame(machine.vga()));
        }
        machine.scheduler().idle_until_us(50'000);
        EXPECT_TRUE(clock.sleeps_to_us.empty()) << "the keeper never wakes the page";

        picture::ScreenImage shown, expected;
        keeper.render_last(50'000, shown);
        const int64_t last_frame_us = 42'858;
        picture::RenderScreen(states[c.shown_red],
                              picture::BlinkPhasesAt(picture::VgaFrameAt(last_frame_us)), expected);
        EXPECT_TRUE(shown == expected);
    }
}

}  // namespace

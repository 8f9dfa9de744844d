// The live terminal's waits coalesced: the show's code between two refreshes runs without
// sleeping, each refresh still sees the screen exactly as it stands at its moment, and a
// music call waits for its own moment before it touches the chip. A still screen's sleep
// ends on a key or a signal instead of looking for them often.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "noted_sleeps.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "picture/vga_timing.h"
#include "process/signals.h"
#include "pty_pair.h"
#include "terminal/terminal_presenter.h"

namespace {

using testing_waits::SetRed;

// A refresh on the VGA's grid that notes the DAC entry 1's red at each look.
class Refresh final : public pc::TimeListener {
  public:
    explicit Refresh(pc::Machine& machine) : machine_(machine) {}
    int64_t next_due_us() const override { return picture::VgaFrameStartUs(frame_); }
    void run_due(int64_t now_us) override {
        looks.push_back({now_us, machine_.vga().dac_entry(1).red});
        while (picture::VgaFrameStartUs(frame_) <= now_us) ++frame_;
    }
    struct Look {
        int64_t at_us;
        int red;
    };
    std::vector<Look> looks;

  private:
    pc::Machine& machine_;
    int64_t frame_ = 1;
};

TEST(TerminalWakeups, CoalescedWaitsWakeOnlyForRefreshesThatSeeTheirMoment) {
    for (const bool coalesced : {false, true}) {
        SCOPED_TRACE(coalesced ? "coalesced" : "one sleep per wait");
        testing_waits::SleepNotingClock clock;
        pc::Machine machine(clock);
        machine.scheduler().set_coalesced_waits(coalesced);
        Refresh refresh(machine);
        const pc::Subscription listening = machine.add_time_listener(&refresh);
        // A fade's pace: a DAC step every 2 ms for a second; step k stands from 2k ms on.
        for (int step = 0; step < 500; ++step) {
            SetRed(machine, step % 64);
            machine.pause_ms(2);
        }
        ASSERT_GE(refresh.looks.size(), 69u);
        for (const Refresh::Look& look : refresh.looks) {
            const int64_t step = look.at_us / 2000;
            EXPECT_EQ(look.red, step % 64) << "at " << look.at_us << " us";
        }
        if (coalesced) {
            EXPECT_EQ(clock.sleeps(), static_cast<int>(refresh.looks.size()));
        } else {
            EXPECT_GE(clock.sleeps(), 500);
        }

        // A music call happens at its moment: the clock is brought up to the last wait's end.
        machine.pause_ms(3);
        machine.report_event(pc::ShowEvent::kMusicStart);
        EXPECT_EQ(clock.now_us(), 1'003'000);
    }
}

// A listener that keeps something up to date every 10 ms but never needs the process awake.
class Keeper final : public pc::TimeListener {
  public:
    int64_t next_due_us() const override { return next_us_; }
    void run_due(int64_t now_us) override {
        ++runs;
        while (next_us_ <= now_us) next_us_ += 10'000;
    }
    bool wakes() const override { return false; }
    int runs = 0;

  private:
    int64_t next_us_ = 0;
};

TEST(TerminalWakeups, ATimeSliceGivenBackSleepsToTheTickWithoutWakingForAKeeper) {
    testing_waits::SleepNotingClock clock;
    pc::Machine machine(clock);
    machine.scheduler().set_coalesced_waits(true);
    Keeper keeper;
    const pc::Subscription keeping = machine.add_time_listener(&keeper);
    // Three seconds of the closing wait's time slices: one sleep a tick, the keeper run
    // at each of them all the same.
    int ticks = 0;
    while (clock.now_us() < 3'000'000) {
        machine.scheduler().yield_until_next_tick();
        ++ticks;
    }
    EXPECT_EQ(clock.sleeps(), ticks);
    EXPECT_EQ(keeper.runs, ticks + 1);
    // A music call's catch-up sleeps once too, to the last wait's end.
    machine.pause_ms(100);
    const int before = clock.sleeps();
    machine.report_event(pc::ShowEvent::kMusicStart);
    EXPECT_EQ(clock.sleeps(), before + 1);
}

// Virtual time at the far side of a pty: each sleep notes what the presenter wrote since
// the last one, at the moment it was written, and the descriptors the sleep watched. A
// sleep watching the terminal can be made to end early, as a typed key ends it.
class PtyClock final : public pc::Clock {
  public:
    PtyClock() { ::fcntl(pty_.master(), F_SETFL, ::fcntl(pty_.master(), F_GETFL) | O_NONBLOCK); }
    int slave() const { return pty_.slave(); }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(pty_.master(), keys.data(), keys.size()),
                  static_cast<ssize_t>(keys.size()));
    }

    int64_t now_us() const override { return now_us_; }
    void sleep_until_us(int64_t deadline_us) override {
        note_writes();
        now_us_ = std::max(now_us_, deadline_us);
    }
    void sleep_until_readable_us(int64_t deadline_us,
                                 const pc::WakeDescriptors& descriptors) override {
        Sleep sleep{now_us_, deadline_us, {}};
        sleep.watched.assign(descriptors.fds.begin(), descriptors.fds.begin() + descriptors.count);
        sleeps.push_back(sleep);
        const bool keys_wake = std::find(sleep.watched.begin(), sleep.watched.end(),
                                         pty_.slave()) != sleep.watched.end();
        sleep_until_us(keys_wake && key_at_us_ > now_us_ && key_at_us_ < deadline_us ? key_at_us_
                                                                                     : deadline_us);
        if (now_us_ == key_at_us_) type(key_);
    }
    pc::TimeOfDay time_of_day() const override { return pc::TimeOfDayFromMicros(now_us_); }

    // During the first sleep across `at_us` that watches the terminal, `key` arrives then.
    void key_at(int64_t at_us, std::string key) {
        key_at_us_ = at_us;
        key_ = std::move(key);
    }
    void note_writes() {
        char buffer[65536];
        ssize_t got = 0;
        int64_t total = 0;
        while ((got = ::read(pty_.master(), buffer, sizeof buffer)) > 0) total += got;
        if (total > 0) writes.push_back({now_us_, total});
    }
    void forget_writes() {
        note_writes();
        writes.clear();
    }

    struct Write {
        int64_t at_us, bytes;
    };
    struct Sleep {
        int64_t from_us, until_us;
        std::vector<int> watched;
    };
    std::vector<Write> writes;
    std::vector<Sleep> sleeps;

  private:
    testing_terminal::PtyPair pty_{80, 30};
    int64_t now_us_ = 0;
    int64_t key_at_us_ = -1;
    std::string key_;
};

void SetBlue(pc::Machine& machine, int blue) {
    machine.out_port(pc::kPortDacWriteIndex, 1);
    machine.out_port(pc::kPortDacData, 0);
    machine.out_port(pc::kPortDacData, 0);
    machine.out_port(pc::kPortDacData, static_cast<uint8_t>(blue));
}

struct LiveTerminal {
    PtyClock clock;
    pc::Machine machine{clock};
    process::ProcessSignals signals;
    std::unique_ptr<terminal::TerminalPresenter> presenter;

    LiveTerminal() {
        terminal::TerminalSettings settings;
        settings.term = "xterm-256color";
        settings.forced_mode = terminal::ColorMode::kTruecolor;
        settings.reply_timeout_ms = 20;
        std::string error;
        auto session = terminal::TerminalSession::open_fd(clock.slave(), error);
        EXPECT_TRUE(session) << error;
        presenter = terminal::TerminalPresenter::open_session(machine, signals, settings,
                                                              std::move(session), error);
        EXPECT_TRUE(presenter) << error;
        machine.scheduler().set_coalesced_waits(true);
        // One cell in colour 1, whose DAC entry the steps change.
        machine.vga().write_word(pc::kColorTextSegment, 0, 0x0141);
        SetBlue(machine, 10);
        machine.wait_ms(20);
        clock.forget_writes();
        clock.sleeps.clear();
    }
};

TEST(TerminalWakeups, AChangeAfterAStillScreenShowsOnItsOwnMomentNotOnARefreshPassedMeanwhile) {
    LiveTerminal live;
    // Nothing changes for half a second: the show runs on without sleeping, far ahead of
    // the clock, and then changes the colour at 520 ms.
    live.machine.wait_ms(500);
    EXPECT_TRUE(live.clock.sleeps.empty());
    SetBlue(live.machine, 40);
    live.machine.wait_ms(20);
    live.machine.wait_ms(500);
    live.clock.note_writes();
    ASSERT_EQ(live.clock.writes.size(), 1u);
    const int64_t first_refresh = picture::VgaFrameStartUs(picture::VgaFrameAt(520'000) + 1);
    EXPECT_EQ(live.clock.writes[0].at_us, first_refresh);
}

TEST(TerminalWakeups, OnlyAStillScreensSleepWatchesTheKeysAndAKeyEndsItAtOnce) {
    LiveTerminal live;
    const int signal_pipe = live.signals.wake_fd();
    ASSERT_GE(signal_pipe, 0);
    // A colour step every 20 ms: each sleep ends on the next refresh, whose look reads
    // the keys, so only the signal pipe is watched.
    for (int step = 0; step < 10; ++step) {
        SetBlue(live.machine, 11 + step);
        live.machine.wait_ms(20);
    }
    ASSERT_FALSE(live.clock.sleeps.empty());
    for (const PtyClock::Sleep& sleep : live.clock.sleeps)
        EXPECT_EQ(sleep.watched, std::vector<int>{signal_pipe}) << "sleep from " << sleep.from_us;

    // Then a still screen for three seconds, and Ctrl-C typed 300 ms into it.
    bool broken = false;
    live.machine.vectors().set(pc::kIntCtrlC, live.machine.vectors().register_handler(
                                                  "test Ctrl-C", [&] { broken = true; }));
    live.clock.sleeps.clear();
    const int64_t still_from_us = live.clock.now_us();
    live.clock.key_at(still_from_us + 300'000, "\x03");
    live.machine.wait_ms(3000);
    EXPECT_TRUE(broken);
    ASSERT_GE(live.clock.sleeps.size(), 2u);
    const PtyClock::Sleep& woken = live.clock.sleeps[0];
    EXPECT_EQ(woken.watched, (std::vector<int>{signal_pipe, live.clock.slave()}));
    EXPECT_GT(woken.until_us, still_from_us + 300'000);
    // The key was taken when it came: the next sleep starts there.
    EXPECT_EQ(live.clock.sleeps[1].from_us, still_from_us + 300'000);
    // The rest of the still screen is a look a second at most.
    EXPECT_LE(live.clock.sleeps.size(), 5u);
}

TEST(TerminalWakeups, ASignalForTheMainFlowMakesTheWakePipeReadableUntilItIsTaken) {
    process::ProcessSignals signals;
    signals.catch_job_control(true);
    const int pipe = signals.wake_fd();
    ASSERT_GE(pipe, 0);
    auto readable = [pipe] {
        pollfd polled{pipe, POLLIN, 0};
        return ::poll(&polled, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    ::raise(SIGWINCH);
    EXPECT_TRUE(readable());
    const process::JobEvents events = signals.take_job_events();
    EXPECT_TRUE(events.resized);
    EXPECT_FALSE(readable());
    signals.catch_job_control(false);
}

}  // namespace

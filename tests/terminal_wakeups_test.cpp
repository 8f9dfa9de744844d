// The live terminal's and page's waits coalesced: the show's code between two refreshes runs
// without sleeping, each refresh still sees the screen exactly as it stands at its moment, a
// listener learns the show's time of a change even where the clock lags it, and a music
// call waits for its own moment before it touches the chip.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "picture/vga_timing.h"

namespace {

// Virtual time that counts how often it was asked to sleep: each sleep is a wake-up.
class CountingClock final : public pc::Clock {
  public:
    int64_t now_us() const override { return now_us_; }
    void sleep_until_us(int64_t deadline_us) override {
        ++sleeps;
        if (deadline_us > now_us_) now_us_ = deadline_us;
    }
    pc::TimeOfDay time_of_day() const override { return pc::TimeOfDayFromMicros(now_us_); }
    int sleeps = 0;

  private:
    int64_t now_us_ = 0;
};

// A refresh on the VGA's grid that notes the DAC entry 1's red at each look.
class Refresh final : public pc::TimeListener {
  public:
    explicit Refresh(pc::Machine& machine) : machine_(machine) {}
    int64_t next_due_us() const override { return frontend::VgaFrameStartUs(frame_); }
    void run_due(int64_t now_us) override {
        looks.push_back({now_us, machine_.vga().dac_entry(1).red});
        while (frontend::VgaFrameStartUs(frame_) <= now_us) ++frame_;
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

void SetRed(pc::Machine& machine, int red) {
    machine.out_port(pc::kPortDacWriteIndex, 1);
    machine.out_port(pc::kPortDacData, static_cast<uint8_t>(red));
    machine.out_port(pc::kPortDacData, 0);
    machine.out_port(pc::kPortDacData, 0);
}

TEST(TerminalWakeups, CoalescedWaitsWakeOnlyForRefreshesThatSeeTheirMoment) {
    for (const bool coalesced : {false, true}) {
        SCOPED_TRACE(coalesced ? "coalesced" : "one sleep per wait");
        CountingClock clock;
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
            EXPECT_EQ(clock.sleeps, static_cast<int>(refresh.looks.size()));
        } else {
            EXPECT_GE(clock.sleeps, 500);
        }

        // A music call happens at its moment: the clock is brought up to the last wait's end.
        machine.pause_ms(3);
        machine.report_event(pc::ShowEvent::kMusicStart);
        EXPECT_EQ(clock.now_us(), 1'003'000);
    }
}

// Notes, at each ask, a change of the DAC entry 1's red with the show's time of the code
// that made it and the clock's time then; never wakes.
class ChangeNotes final : public pc::TimeListener {
  public:
    explicit ChangeNotes(pc::Machine& machine) : machine_(machine) {}
    int64_t next_due_us() const override {
        const int red = machine_.vga().dac_entry(1).red;
        if (red != red_) {
            red_ = red;
            notes.push_back({machine_.scheduler().code_time_us(), machine_.clock().now_us(), red});
        }
        return INT64_MAX;
    }
    void run_due(int64_t) override {}
    bool wakes() const override { return false; }
    struct Note {
        int64_t code_us;
        int64_t clock_us;
        int red;
    };
    mutable std::vector<Note> notes;

  private:
    pc::Machine& machine_;
    mutable int red_ = 0;
};

TEST(TerminalWakeups, AChangeTakesEffectAtTheShowsTimeEvenWhereTheClockLags) {
    for (const bool coalesced : {false, true}) {
        SCOPED_TRACE(coalesced ? "coalesced" : "one sleep per wait");
        CountingClock clock;
        pc::Machine machine(clock);
        machine.scheduler().set_coalesced_waits(coalesced);
        ChangeNotes changes(machine);
        const pc::Subscription listening = machine.add_time_listener(&changes);
        machine.pause_ms(1);
        for (int step = 1; step <= 40; ++step) {
            SetRed(machine, step);
            machine.pause_ms(2);
        }
        ASSERT_EQ(changes.notes.size(), 40u);
        for (int step = 1; step <= 40; ++step) {
            const ChangeNotes::Note& note = changes.notes[step - 1];
            EXPECT_EQ(note.red, step);
            EXPECT_EQ(note.code_us, 1000 + (step - 1) * 2000);
            // Nothing woke the process: the clock stayed where the show began.
            EXPECT_EQ(note.clock_us, coalesced ? 0 : note.code_us);
        }
    }
}

}  // namespace

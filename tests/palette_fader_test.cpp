/*
 * Checks, step by step, how a palette fader moves one DAC entry of a simulated VGA towards a
 * target colour. A test sets the start colour, plans with FadeTo, which takes its distances from
 * the entry's current colour, then advances with FadeStep or with FadeRun, which also waits. The
 * expected numbers follow one rule: a component moves by the whole part of distance over steps,
 * plus one extra unit once the step count reaches the next threshold, a truncated multiple of its
 * interval. A fade can therefore overshoot its target.
 */
#include "palette/palette_fader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/program_image.h"
#include "pc/vga.h"
#include "show_log.h"

namespace {

using palette::PaletteFader;

// Member order matters: the machine is built on the clock and the dac on the machine, and
// dac_watch comes last so that it is destroyed before the machine and the counter its callback
// increments.
struct FaderFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    palette::Dac dac{machine};
    PaletteFader fader;
    int dac_writes = 0;
    pc::Subscription dac_watch;

    FaderFixture() {
        dac_watch = machine.vga().add_dac_observer([this](int, pc::Rgb6) { ++dac_writes; });
    }
    pc::Rgb6 entry(int index) { return machine.vga().dac_entry(index); }
};

// An interval can sit just under its exact value, and truncation then puts the threshold one step
// earlier: 0 to 4 in 3 steps gives 2, 5, 8 rather than 3, 6, 9.
std::vector<int> Thresholds(const palette::FaderReal& interval, int count) {
    std::vector<int> thresholds;
    for (int k = 0; k < count; ++k)
        thresholds.push_back((palette::FaderReal::FromInt(k) * interval).Trunc());
    return thresholds;
}

// values holds one entry per step, while thresholds may be longer or shorter, since its own size
// sets how many are compared.
struct OneComponentCase {
    uint8_t from, to;
    uint16_t steps;
    std::vector<int> thresholds;
    std::vector<int> values;
};

// One component moving, the other two at their targets; run in each of the three
// components so that a mix-up of the fields shows.
TEST_F(FaderFixture, FollowsTheExtraUnitScheduleOfEachExample) {
    // For 35 to 63 in 10, the distance 28 gives 2 per step and an interval of 1.25: steps 1 to 8
    // move 3, step 9 moves 2 because the next threshold is 10, and step 10 would reach 64 and is
    // cut to 63. For 0 to 42 in 14 the division is exact and the interval 0, so each step moves 4,
    // and the value ends up swinging between 40 and 44 without landing on 42.
    const OneComponentCase cases[] = {
        {0, 4, 3, {0, 2, 5, 8}, {2, 4, 4}},
        {0, 5, 2, {0, 2, 4}, {3, 6}},
        {0, 42, 14, {0, 0, 0}, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 40, 44, 40}},
        {35, 63, 10, {0, 1, 2, 3, 5, 6, 7, 8, 10, 11}, {38, 41, 44, 47, 50, 53, 56, 59, 61, 63}},
        {63, 0, 15, {0, 5, 10, 15, 20}, {58, 54, 50, 46, 41, 37, 33, 29, 25, 20, 16, 12, 8, 4, 0}},
        {0, 63, 20, {0, 6, 13, 19}, {4,  7,  10, 13, 16, 20, 23, 26, 29, 32,
                                     35, 38, 42, 45, 48, 51, 54, 57, 61, 63}},
    };
    for (int component = 0; component < 3; ++component) {
        for (const OneComponentCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "component " << component << ": " << int(c.from)
                                            << " to " << int(c.to) << " in " << c.steps);
            uint8_t start[3] = {17, 30, 45}, target[3] = {17, 30, 45};
            start[component] = c.from;
            target[component] = c.to;
            dac.SetDacColor(9, start[0], start[1], start[2]);
            fader.FadeTo(dac, 9, target[0], target[1], target[2], c.steps);

            const palette::FaderReal intervals[3] = {
                fader.ExtraIntervalRed, fader.ExtraIntervalGreen, fader.ExtraIntervalBlue};
            EXPECT_EQ(Thresholds(intervals[component], static_cast<int>(c.thresholds.size())),
                      c.thresholds);
            std::vector<int> values;
            for (uint16_t step = 0; step < c.steps; ++step) {
                fader.FadeStep(dac);
                const pc::Rgb6 now = entry(9);
                const uint8_t components[3] = {now.red, now.green, now.blue};
                values.push_back(components[component]);
                for (int other = 0; other < 3; ++other) {
                    if (other == component) continue;
                    ASSERT_EQ(components[other], start[other]);
                }
            }
            EXPECT_EQ(values, c.values);
            EXPECT_TRUE(fader.Done);
        }
    }
}

// 63 units over 1000 steps leave a whole part of 0, so only the extra units move the colour. The
// interval is about 15.87, which puts the last move at 62 times that, step 984, and the final 16
// steps stay at 0.
TEST_F(FaderFixture, LongFadeToBlackMovesOneUnitOnTheScheduledStepsOnly) {
    dac.SetDacColor(63, 63, 0, 0);
    fader.FadeTo(dac, 63, 0, 0, 0, 1000);
    std::vector<int> move_steps;
    int previous = 63;
    for (int step = 1; step <= 1000; ++step) {
        fader.FadeStep(dac);
        const int red = entry(63).red;
        if (red != previous) {
            ASSERT_EQ(red, previous - 1) << "step " << step;
            move_steps.push_back(step);
        }
        previous = red;
    }
    ASSERT_EQ(move_steps.size(), 63u);
    EXPECT_EQ(std::vector<int>(move_steps.begin(), move_steps.begin() + 5),
              (std::vector<int>{1, 15, 31, 47, 63}));
    EXPECT_EQ(move_steps[61], 968);
    EXPECT_EQ(move_steps[62], 984);
    EXPECT_EQ(previous, 0);
}

// Green moves 3 per step with an interval near 7.5. Twice the interval falls just short of 15, so
// the third extra unit comes at step 14: 47 - 42 - 3 = 2.
TEST_F(FaderFixture, FifteenStepsToBlackFromAWarmColourEndOnTheRoundedShade) {
    dac.SetDacColor(1, 57, 47, 31);
    fader.FadeTo(dac, 1, 0, 0, 0, 15);
    for (int step = 0; step < 14; ++step) fader.FadeStep(dac);
    EXPECT_EQ(entry(1), (pc::Rgb6{3, 2, 2}));  // exact fractions would give (3, 3, 2)
}

// Done follows the step count, not arrival at the target.
TEST_F(FaderFixture, EqualStartAndTargetStaysAndIsDoneAfterTheStepCount) {
    dac.SetDacColor(4, 10, 20, 30);
    fader.FadeTo(dac, 4, 10, 20, 30, 5);
    for (int step = 1; step <= 5; ++step) {
        EXPECT_FALSE(fader.Done) << step;
        fader.FadeStep(dac);
        EXPECT_EQ(entry(4), (pc::Rgb6{10, 20, 30}));
    }
    EXPECT_TRUE(fader.Done);
    EXPECT_EQ(fader.StepCount, 5);
}

TEST_F(FaderFixture, ZeroStepsMarksDoneAndKeepsThePreviousPlan) {
    dac.SetDacColor(2, 0, 0, 0);
    fader.FadeTo(dac, 2, 5, 0, 0, 2);
    fader.FadeStep(dac);  // 3
    const int writes_before = dac_writes;
    fader.FadeTo(dac, 7, 63, 63, 63, 0);
    EXPECT_TRUE(fader.Done);
    EXPECT_EQ(dac_writes, writes_before);
    EXPECT_EQ(fader.DacIndex, 2);

    ShowLog recorder;
    const pc::Subscription observing = machine.add_observer(&recorder);
    // FadeRun steps before it looks at Done, so even with Done already set it makes one step and
    // one wait.
    fader.FadeRun(dac, 40);
    EXPECT_EQ(entry(2).red, 6);  // the second step of the old plan
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"wait 40"}));
    EXPECT_EQ(clock.now_us(), 40'000);
}

TEST_F(FaderFixture, RunStepsAndWaitsUntilDoneWaitingAfterTheLastStepToo) {
    dac.SetDacColor(3, 0, 0, 0);
    fader.FadeTo(dac, 3, 0, 0, 6, 3);  // 3, 6, then at the target
    ShowLog recorder;
    const pc::Subscription observing = machine.add_observer(&recorder);
    fader.FadeRun(dac, 7);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"wait 7", "wait 7", "wait 7"}));
    // One write from SetDacColor and one per step: the third step writes too, though the colour no
    // longer changes.
    EXPECT_EQ(dac_writes, 1 + 3);
    EXPECT_EQ(entry(3), (pc::Rgb6{0, 0, 6}));
}

TEST_F(FaderFixture, CutAtTheTopStaysInTheStepFieldAfterDone) {
    dac.SetDacColor(5, 0, 0, 0);
    fader.FadeTo(dac, 5, 62, 0, 0, 2);
    fader.FadeStep(dac);
    EXPECT_EQ(entry(5).red, 32);
    fader.FadeStep(dac);
    EXPECT_EQ(entry(5).red, 63);  // cut from 64; the step field keeps 31
    EXPECT_TRUE(fader.Done);
    // Stepping after Done still moves the entry and counts.
    fader.FadeStep(dac);  // 31 + 1 down, where an uncut 32 would give 31
    EXPECT_EQ(entry(5).red, 32);
    EXPECT_EQ(fader.StepCount, 3);
    EXPECT_TRUE(fader.Done);
}

TEST_F(FaderFixture, RangeErrorsForABadTargetAndForTheOneStepFullRangeFade) {
    // Returning normally also fails the test, and the address tells the target check from the step
    // check.
    auto expect_range_error = [](auto action, pc::FarPtr site) {
        try {
            action();
            ADD_FAILURE() << "no run-time error";
        } catch (const pc::RunTimeErrorUnwind& error) {
            EXPECT_EQ(error.code, 201);
            EXPECT_EQ(error.address, site);
        }
    };
    // The target is checked before the step count, so 0 steps raises the error too.
    for (uint16_t steps : {0, 10})
        expect_range_error([&] { fader.FadeTo(dac, 1, 0, 64, 0, steps); },
                           pc::image::kFaderTargetRange);
    // The plan itself is accepted; the step fails because 63 plus the extra unit is 64, in either
    // direction.
    for (const auto& [from, to] : {std::pair{0, 63}, std::pair{63, 0}}) {
        dac.SetDacColor(1, 0, 0, static_cast<uint8_t>(from));
        fader.FadeTo(dac, 1, 0, 0, static_cast<uint8_t>(to), 1);
        expect_range_error([&] { fader.FadeStep(dac); }, pc::image::kFaderStepRange);
    }
    // 62 in one step is the largest that fits: 63 with the first extra unit.
    dac.SetDacColor(1, 0, 0, 0);
    fader.FadeTo(dac, 1, 62, 0, 0, 1);
    fader.FadeStep(dac);
    EXPECT_EQ(entry(1).red, 63);
}

}  // namespace

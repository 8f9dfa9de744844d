// The cost of one fader step with the 40-bit real, against the same step computed with
// plain double (which gives other colours, but sets the bar for speed).

#include <benchmark/benchmark.h>

#include <cmath>

#include "palette/palette_fader.h"

namespace {

// Long enough that the cost of restarting a fade is spread over 60000 timed steps, yet within the
// 65535 that the 16-bit step counters can hold.
constexpr uint16_t kLongFadeSteps = 60000;

// The fader's step schedule with double in place of the 40-bit real.
struct DoubleFader {
    uint8_t step[3] = {}, target[3] = {}, current[3] = {}, extra_count[3] = {};
    double extra_interval[3] = {};
    uint8_t dac_index = 0;
    uint16_t total_steps = 0, step_count = 0;
    bool done = false;

    void FadeTo(palette::Dac& dac, uint8_t index, uint16_t steps) {
        dac_index = index;
        total_steps = steps;
        step_count = 0;
        done = false;
        // The fade starts from whatever the DAC holds, so the caller sets the colour first.
        dac.GetDacColor(index, current[0], current[1], current[2]);
        for (int c = 0; c < 3; ++c) {
            target[c] = 0;
            extra_count[c] = 0;
            // The whole part of the rate moves on each step, and the fraction becomes the interval
            // between extra units: 57 over 60000 steps gives step 0 and an interval of about
            // 1052.63.
            const double rate = double(std::abs(target[c] - current[c])) / steps;
            const double fraction = rate - std::trunc(rate);
            extra_interval[c] = fraction != 0 ? 1 / fraction : 0;
            step[c] = static_cast<uint8_t>(std::trunc(rate));
        }
    }
    bool ExtraDue(int c) const {
        // With that interval the thresholds are 0, 1052 and 2105, so the first extra unit falls on
        // step 1 and the next on step 1052.
        return step_count >= static_cast<int32_t>(extra_count[c] * extra_interval[c]);
    }
    void FadeStep(palette::Dac& dac) {
        ++step_count;
        for (int c = 0; c < 3; ++c)
            if (ExtraDue(c)) ++step[c];
        for (int c = 0; c < 3; ++c) {
            if (current[c] < target[c]) {
                if (current[c] + step[c] > 63) step[c] = 63 - current[c];
                current[c] += step[c];
            } else if (current[c] > target[c]) {
                // Cutting the stride to what is left keeps the unsigned level from wrapping below
                // zero.
                if (current[c] - step[c] < 0) step[c] = current[c];
                current[c] -= step[c];
            }
        }
        // Neither step_count nor extra_count has changed since the first loop, so the same
        // channels are due and lose the unit they gained. Counting the extra any earlier would
        // move the threshold and leave that unit in the stride.
        for (int c = 0; c < 3; ++c)
            if (ExtraDue(c)) {
                --step[c];
                ++extra_count[c];
            }
        dac.SetDacColor(dac_index, current[0], current[1], current[2]);
        if (step_count == total_steps) done = true;
    }
};

struct BenchMachine {
    // Declaration order matters: the machine is built on the clock and the DAC on the machine.
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    palette::Dac dac{machine};
};

void BM_FadeStepFaderReal(benchmark::State& state) {
    BenchMachine pc;
    palette::PaletteFader fader;
    for (auto _ : state) {
        if (fader.Done || fader.TotalSteps == 0) {
            // The last fade left this colour black, so it is set again before the next one reads
            // it.
            pc.dac.SetDacColor(9, 57, 47, 31);
            fader.FadeTo(pc.dac, 9, 0, 0, 0, kLongFadeSteps);
        }
        fader.FadeStep(pc.dac);
        benchmark::DoNotOptimize(fader.CurrentRed);
    }
}
BENCHMARK(BM_FadeStepFaderReal);

void BM_FadeStepDouble(benchmark::State& state) {
    BenchMachine pc;
    DoubleFader fader;
    // Makes the first pass load a fade, since total_steps is still zero.
    fader.done = true;
    for (auto _ : state) {
        if (fader.done) {
            pc.dac.SetDacColor(9, 57, 47, 31);
            fader.FadeTo(pc.dac, 9, kLongFadeSteps);
        }
        fader.FadeStep(pc.dac);
        benchmark::DoNotOptimize(fader.current[0]);
    }
}
BENCHMARK(BM_FadeStepDouble);

// The arithmetic alone: one threshold, as each extra test computes it.
void BM_ThresholdFaderReal(benchmark::State& state) {
    // 47/1000 gives an interval of about 21.28, so a count of 10 yields 212.
    const palette::FaderReal interval =
        palette::FaderReal::FromInt(1) /
        (palette::FaderReal::FromInt(47) / palette::FaderReal::FromInt(1000)).FracPart();
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize((palette::FaderReal::FromInt(count) * interval).Trunc());
        // Stays within 0 to 255, the range of the fader's 8-bit extra_count.
        count = (count + 1) & 255;
    }
}
BENCHMARK(BM_ThresholdFaderReal);

void BM_ThresholdDouble(benchmark::State& state) {
    const double rate = 47.0 / 1000;
    double interval = 1 / (rate - std::trunc(rate));
    // Hides the value from the optimizer, so the loop multiplies by a runtime number and not a
    // known constant.
    benchmark::DoNotOptimize(interval);
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(static_cast<int32_t>(count * interval));
        count = (count + 1) & 255;
    }
}
BENCHMARK(BM_ThresholdDouble);

}  // namespace

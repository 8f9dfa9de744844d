#include "palette/palette_fader.h"

#include "pc/program_image.h"

namespace palette {

namespace {

constexpr uint8_t kMaxComponent = 63;

// One component's view of the fader's fields, so the three colours share one rule.
struct Component {
    uint8_t& step;
    uint8_t& target;
    uint8_t& current;
    uint8_t& extra_count;
    FaderReal& extra_interval;
};

void Plan(Component c, uint16_t total_steps) {
    const int distance = c.target > c.current ? c.target - c.current : c.current - c.target;
    const FaderReal rate = FaderReal::FromInt(distance) / FaderReal::FromInt(total_steps);
    const FaderReal fraction = rate.FracPart();
    c.extra_interval = fraction.IsZero() ? FaderReal() : FaderReal::FromInt(1) / fraction;
    c.step = static_cast<uint8_t>(rate.IntPart().Trunc());
}

// The step on which the component gets its next extra unit, computed afresh each time.
bool ExtraDue(const Component& c, uint16_t step_count) {
    const int32_t threshold = (FaderReal::FromInt(c.extra_count) * c.extra_interval).Trunc();
    return step_count >= threshold;
}

void RaiseForExtra(Component& c, uint16_t step_count) {
    if (!ExtraDue(c, step_count)) return;
    // Only a one-step fade over the full range has a step of 63 to raise.
    if (c.step == kMaxComponent) pc::RunError(201, pc::image::kFaderStepRange);
    ++c.step;
}

// The move is cut at the ends of the range, not at the target, and the cut stays in
// the step field for the rest of the fade.
void Move(Component& c) {
    if (c.current < c.target) {
        if (c.current + c.step > kMaxComponent) c.step = kMaxComponent - c.current;
        c.current += c.step;
    } else if (c.current > c.target) {
        if (c.current - c.step < 0) c.step = c.current;
        c.current -= c.step;
    }
}

void SettleExtra(Component& c, uint16_t step_count) {
    if (!ExtraDue(c, step_count)) return;
    --c.step;
    ++c.extra_count;
}

}  // namespace

void PaletteFader::FadeTo(Dac& dac, uint8_t dac_index, uint8_t red, uint8_t green, uint8_t blue,
                          uint16_t steps) {
    if (red > kMaxComponent || green > kMaxComponent || blue > kMaxComponent)
        pc::RunError(201, pc::image::kFaderTargetRange);
    if (steps == 0) {
        Done = true;
        return;
    }
    DacIndex = dac_index;
    TargetRed = red;
    TargetGreen = green;
    TargetBlue = blue;
    ExtraCountRed = ExtraCountGreen = ExtraCountBlue = 0;
    TotalSteps = steps;
    dac.GetDacColor(DacIndex, CurrentRed, CurrentGreen, CurrentBlue);
    Plan({StepRed, TargetRed, CurrentRed, ExtraCountRed, ExtraIntervalRed}, TotalSteps);
    Plan({StepGreen, TargetGreen, CurrentGreen, ExtraCountGreen, ExtraIntervalGreen}, TotalSteps);
    Plan({StepBlue, TargetBlue, CurrentBlue, ExtraCountBlue, ExtraIntervalBlue}, TotalSteps);
    Done = false;
    StepCount = 0;
}

void PaletteFader::FadeStep(Dac& dac) {
    ++StepCount;
    Component components[3] = {
        {StepRed, TargetRed, CurrentRed, ExtraCountRed, ExtraIntervalRed},
        {StepGreen, TargetGreen, CurrentGreen, ExtraCountGreen, ExtraIntervalGreen},
        {StepBlue, TargetBlue, CurrentBlue, ExtraCountBlue, ExtraIntervalBlue},
    };
    for (Component& c : components) RaiseForExtra(c, StepCount);
    for (Component& c : components) Move(c);
    for (Component& c : components) SettleExtra(c, StepCount);
    dac.SetDacColor(DacIndex, CurrentRed, CurrentGreen, CurrentBlue);
    if (StepCount == TotalSteps) Done = true;
}

void PaletteFader::FadeRun(Dac& dac, uint8_t delay_ms) {
    do {
        FadeStep(dac);
        dac.machine().console().Delay(delay_ms);
    } while (!Done);
}

}  // namespace palette

#pragma once
// One DAC entry moved from its present colour to a target in a given number of steps,
// with the remainder of each component's distance spread as single extra units.

#include <cstdint>

#include "palette/dac.h"
#include "palette/fader_real.h"

namespace palette {

struct PaletteFader {
    uint8_t StepRed = 0, StepBlue = 0, StepGreen = 0;
    uint8_t TargetRed = 0, TargetGreen = 0, TargetBlue = 0;
    uint8_t CurrentRed = 0, CurrentGreen = 0, CurrentBlue = 0;
    uint8_t DacIndex = 0;
    uint8_t ExtraCountRed = 0, ExtraCountGreen = 0, ExtraCountBlue = 0;
    uint16_t TotalSteps = 0;
    uint16_t StepCount = 0;
    FaderReal ExtraIntervalRed, ExtraIntervalGreen, ExtraIntervalBlue;
    bool Done = false;

    // Range errors (201) for a target above 63 or a step move past 63.
    void FadeTo(Dac& dac, uint8_t dac_index, uint8_t red, uint8_t green, uint8_t blue,
                uint16_t steps);
    void FadeStep(Dac& dac);
    // Steps, then waits delay_ms on the console, until Done.
    void FadeRun(Dac& dac, uint8_t delay_ms);
};

}  // namespace palette

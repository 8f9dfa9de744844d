#include "palette/dac.h"

namespace palette {

const std::array<DacColor, 16> StandardTextColors = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},    // black, blue, green, cyan
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},   // red, magenta, brown, grey
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},   // dark grey, light b, g, c
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},   // light r, m, yellow, white
}};

void Dac::SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    machine_.out_port(pc::kPortDacWriteIndex, index);
    machine_.out_port(pc::kPortDacData, red);
    machine_.out_port(pc::kPortDacData, green);
    machine_.out_port(pc::kPortDacData, blue);
}

void Dac::GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
    machine_.out_port(pc::kPortDacReadIndex, index);
    red = machine_.in_port(pc::kPortDacData);
    green = machine_.in_port(pc::kPortDacData);
    blue = machine_.in_port(pc::kPortDacData);
}

void Dac::ResetTextPalette() {
    for (int color = 0; color < 16; ++color) {
        const DacColor& standard = StandardTextColors[color];
        SetDacColor(static_cast<uint8_t>(TextColorToDac[color]), standard.red, standard.green,
                    standard.blue);
    }
}

}  // namespace palette

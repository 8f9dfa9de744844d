/*
 * Sets and reads VGA palette entries through the DAC ports. An access is one index write followed
 * by three data transfers, and the hardware moves from red to green to blue by itself, so the
 * order is fixed and nothing else may use these ports in between.
 */
#include "palette/dac.h"

#include "pc/vga.h"

namespace palette {

const std::array<DacColor, 16> StandardTextColors = {{
    {0, 0, 0},     // black
    {0, 0, 42},    // blue
    {0, 42, 0},    // green
    {0, 42, 42},   // cyan
    {42, 0, 0},    // red
    {42, 0, 42},   // magenta
    {42, 21, 0},   // brown
    {42, 42, 42},  // light grey
    {21, 21, 21},  // dark grey
    {21, 21, 63},  // light blue
    {21, 63, 21},  // light green
    {21, 63, 63},  // light cyan
    {63, 21, 21},  // light red
    {63, 21, 63},  // light magenta
    {63, 63, 21},  // yellow
    {63, 63, 63},  // white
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

// Goes through the mapping table: colour 6 is entry 20 and colour 8 is entry 56, so writing
// entries 0 to 15 directly would miss them.
void Dac::ResetTextPalette() {
    for (int color = 0; color < 16; ++color) {
        const DacColor& standard = StandardTextColors[color];
        SetDacColor(static_cast<uint8_t>(TextColorToDac[color]), standard.red, standard.green,
                    standard.blue);
    }
}

}  // namespace palette

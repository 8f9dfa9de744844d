#pragma once
// DAC access through ports 3C7h-3C9h and the table from text colour to DAC entry.

#include <array>
#include <cstdint>

#include "pc/machine.h"

namespace palette {

// The DAC entries the attribute controller's 16 palette registers select in text mode.
inline constexpr std::array<uint16_t, 16> TextColorToDac = {0,  1,  2,  3,  4,  5,  20, 7,
                                                            56, 57, 58, 59, 60, 61, 62, 63};

struct DacColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const DacColor&) const = default;
};

// The 16 standard text colours, by text colour number.
extern const std::array<DacColor, 16> StandardTextColors;

class Dac {
  public:
    explicit Dac(pc::Machine& machine) : machine_(machine) {}

    void SetDacColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
    void GetDacColor(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
    void ResetTextPalette();

    pc::Machine& machine() { return machine_; }

  private:
    pc::Machine& machine_;
};

}  // namespace palette

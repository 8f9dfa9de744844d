#pragma once
// The one path from a text attribute to the colours a modern display shows: attribute
// colour -> palette register -> DAC entry (resolved in pc::Frame) -> 8-bit RGB.
// The terminal, the window and the recorder all colour cells through here.

#include <array>
#include <cstdint>

#include "pc/colors.h"
#include "pc/frame.h"

namespace picture {

using Palette8 = std::array<pc::Rgb8, 16>;

// Attribute colour 0-15 as 8-bit RGB.
pc::Rgb8 AttributeColorRgb8(const pc::Frame& frame, int attribute_color);
Palette8 FramePalette8(const pc::Frame& frame);

// The two attribute colours (0-15) a cell is drawn in.
struct CellColors {
    uint8_t foreground = 7;
    uint8_t background = 0;
    bool operator==(const CellColors&) const = default;
};

// The attribute controller with blink enabled, as the VGA BIOS leaves it: the background
// takes bits 4-6 only, and bit 7 makes the foreground blink, so in the blink's off phase
// the character shows in its background colour.
CellColors AttributeCellColors(uint8_t attribute, bool blink_phase_on);

}  // namespace picture

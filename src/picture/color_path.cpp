/*
 * Resolves attribute bytes to colour numbers and those to 8-bit RGB, using the colours already
 * held in the frame.
 */
#include "picture/color_path.h"

namespace picture {

pc::Rgb8 AttributeColorRgb8(const pc::Frame& frame, int attribute_color) {
    return pc::Expand(frame.colors[attribute_color & 15]);
}

Palette8 FramePalette8(const pc::Frame& frame) {
    Palette8 palette;
    for (int color = 0; color < 16; ++color) palette[color] = AttributeColorRgb8(frame, color);
    return palette;
}

CellColors AttributeCellColors(uint8_t attribute, bool blink_phase_on) {
    CellColors colors;
    colors.background = (attribute >> 4) & 7;
    const bool blinks = (attribute & 0x80) != 0;
    // Attribute 9Eh gives background 1 and foreground 14; in the off phase both are 1.
    colors.foreground = (blinks && !blink_phase_on) ? colors.background : (attribute & 15);
    return colors;
}

}  // namespace picture

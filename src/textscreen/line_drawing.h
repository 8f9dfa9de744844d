#pragma once
// Horizontal lines that merge with the box-drawing characters already on screen.

#include <array>
#include <cstdint>
#include <string>

#include "textscreen/text_screen.h"

namespace textscreen {

struct BoxJunction {
    uint8_t character;
    const char* arm_code;  // up, down, left, right: '0' none, '1' single, '2' double
};

// The 40 box characters B3h..DAh with their arms.
extern const std::array<BoxJunction, 40> BoxJunctionTable;

std::string JunctionCode(uint8_t character);
void SwapBytes(uint8_t& a, uint8_t& b);
// Style '1' single, '2' double, anything else draws nothing. 201 when a coordinate
// derived from the arguments leaves 0..255.
void DrawHLine(TextScreen& screen, uint8_t x1, uint8_t x2, uint8_t y, char style);

}  // namespace textscreen

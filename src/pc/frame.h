#pragma once
// One picture of the screen as a display would show it: the 80x25 cells, the colour
// each of the 16 attribute colours resolves to through palette register and DAC, and the
// cursor. Front ends sample frames from the machine; the show never pushes them.

#include <array>

#include "pc/colors.h"
#include "pc/text_mode.h"

namespace pc {

class Vga;

struct Frame {
    std::array<TextCell, kScreenCells> cells{};
    std::array<Rgb6, 16> colors{};  // attribute colour -> palette register -> DAC
    int cursor_column = 0;          // 0-based
    int cursor_row = 0;
    uint8_t cursor_start = 6;  // scan lines; start bit 5 hides the cursor
    uint8_t cursor_end = 7;

    bool cursor_visible() const { return (cursor_start & 0x20) == 0 && cursor_start <= cursor_end; }
    const TextCell& cell(int column0, int row0) const {
        return cells[row0 * kTextColumns + column0];
    }
    bool operator==(const Frame&) const = default;
};

Frame SampleFrame(const Vga& vga);

}  // namespace pc

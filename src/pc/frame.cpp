#include "pc/frame.h"

#include "pc/vga.h"

namespace pc {

Frame SampleFrame(const Vga& vga) {
    Frame frame;
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column)
            frame.cells[row * kTextColumns + column] = vga.displayed_cell(column, row);
    for (int color = 0; color < 16; ++color) frame.colors[color] = vga.attribute_color(color);
    frame.cursor_column = vga.cursor_column();
    frame.cursor_row = vga.cursor_row();
    frame.cursor_start = vga.cursor_start();
    frame.cursor_end = vga.cursor_end();
    return frame;
}

}  // namespace pc

/*
 * Copies the displayed cells, the 16 resolved colours and the cursor out of the VGA into one value
 * that later writes cannot change.
 */
#include "pc/frame.h"

#include "pc/vga.h"

namespace pc {

Frame SampleFrame(const Vga& vga) {
    Frame frame;
    vga.copy_displayed_cells(frame.cells.data());
    for (int color = 0; color < 16; ++color) frame.colors[color] = vga.attribute_color(color);
    frame.cursor_column = vga.cursor_column();
    frame.cursor_row = vga.cursor_row();
    frame.cursor_start = vga.cursor_start();
    frame.cursor_end = vga.cursor_end();
    return frame;
}

}  // namespace pc

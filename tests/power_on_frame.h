#pragma once
// A frame in the colours the PC powers on with (the standard text palette through the
// text-mode palette registers), the cursor hidden: the encoders' tests set its cells.

#include "pc/frame.h"
#include "pc/vga.h"

namespace velvet_test {

inline pc::Frame PowerOnFrame() {
    pc::Frame frame;
    for (int i = 0; i < 16; ++i)
        frame.colors[i] = pc::PowerOnDacColor(pc::Vga::palette_register(i));
    frame.cursor_start = 0x20;  // hidden
    return frame;
}

}  // namespace velvet_test

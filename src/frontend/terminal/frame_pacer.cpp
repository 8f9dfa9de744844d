#include "frontend/terminal/frame_pacer.h"

#include "frontend/vga_timing.h"

namespace frontend {

void FramePacer::Advance(int64_t now_us) {
    while (VgaFrameStartUs(frame_number_) <= now_us) ++frame_number_;
    next_due_us_ = VgaFrameStartUs(frame_number_);
}

bool FramePacer::TakeIfChanged(const pc::Vga& vga, pc::Frame& frame) {
    const bool cursor_same =
        vga.cursor_start() == cursor_start_ && vga.cursor_end() == cursor_end_ &&
        vga.cursor_column() == cursor_column_ && vga.cursor_row() == cursor_row_;
    if (!forced_ && cursor_same && vga.change_serial() == serial_) return false;
    forced_ = false;
    serial_ = vga.change_serial();
    cursor_start_ = vga.cursor_start();
    cursor_end_ = vga.cursor_end();
    cursor_column_ = vga.cursor_column();
    cursor_row_ = vga.cursor_row();
    frame = pc::SampleFrame(vga);
    return true;
}

}  // namespace frontend

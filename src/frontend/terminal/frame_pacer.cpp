#include "frontend/terminal/frame_pacer.h"

#include "pc/machine.h"

namespace frontend {

int64_t FramePacer::RefreshTimeUs(int64_t frame_number) {
    // pc::kVgaTextRefreshHz in integers: a frame is 800 x 449 dots of the 25.175 MHz
    // clock, 359200000 / 25175 us. Each time comes from its own number, so no rounding
    // adds up over the show.
    constexpr int64_t kFrameUsNumerator = 800 * 449 * int64_t{1'000'000} / 1'000;
    constexpr int64_t kFrameUsDenominator = 25'175'000 / 1'000;
    static_assert(kFrameUsNumerator * 1'000 == 800 * 449 * int64_t{1'000'000});
    return (frame_number * kFrameUsNumerator + kFrameUsDenominator - 1) / kFrameUsDenominator;
}

void FramePacer::Advance(int64_t now_us) {
    while (RefreshTimeUs(frame_number_) <= now_us) ++frame_number_;
    next_due_us_ = RefreshTimeUs(frame_number_);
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

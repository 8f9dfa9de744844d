/*
 * Steps along the refresh grid and hands out a frame only when the cache reports a change.
 */
#include "frontend/terminal/frame_pacer.h"

#include "frontend/vga_timing.h"

namespace frontend {

void FramePacer::Advance(int64_t now_us) {
    while (VgaFrameStartUs(frame_number_) <= now_us) ++frame_number_;
    next_due_us_ = VgaFrameStartUs(frame_number_);
}

bool FramePacer::TakeIfChanged(const pc::Vga& vga, pc::Frame& frame) {
    // frame_number_ is the refresh still to come, so the current one is one less.
    if (!cache_.Take(vga, frame_number_ - 1)) return false;
    frame = cache_.frame();
    return true;
}

}  // namespace frontend

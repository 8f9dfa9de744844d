/*
 * Tracks the next refresh on the VGA's time grid and hands out frames through a render cache. Both
 * advance and pass_over move that refresh on, but only advance records a look, from which
 * still_look_us counts.
 */
#include "terminal/frame_pacer.h"

#include <algorithm>

#include "pc/vga.h"
#include "picture/vga_timing.h"

namespace terminal {

void FramePacer::advance(int64_t now_us) {
    while (picture::VgaFrameStartUs(frame_number_) <= now_us) ++frame_number_;
    next_due_us_ = picture::VgaFrameStartUs(frame_number_);
    last_look_us_ = now_us;
}

void FramePacer::pass_over(int64_t time_us) {
    while (picture::VgaFrameStartUs(frame_number_) <= time_us) ++frame_number_;
    next_due_us_ = picture::VgaFrameStartUs(frame_number_);
}

int64_t FramePacer::next_look_us(const pc::Vga& vga) const {
    return cache_.unchanged(vga) ? still_look_us() : next_due_us_;
}

int64_t FramePacer::still_look_us() const {
    const int64_t after_us = last_look_us_ + kStillLookUs;
    int64_t frame = picture::VgaFrameAt(after_us);
    // Rounds up to a refresh that starts no earlier than after_us, so the still interval is never
    // cut short.
    if (picture::VgaFrameStartUs(frame) < after_us) ++frame;
    return std::max(next_due_us_, picture::VgaFrameStartUs(frame));
}

bool FramePacer::take_if_changed(const pc::Vga& vga, pc::Frame& frame) {
    const pc::Frame* taken = take_if_changed(vga);
    if (taken) frame = *taken;
    return taken != nullptr;
}

const pc::Frame* FramePacer::take_if_changed(const pc::Vga& vga) {
    // frame_number_ is the refresh still to come, so the frame taken belongs to the one before it.
    return cache_.take(vga, frame_number_ - 1) ? &cache_.frame() : nullptr;
}

}  // namespace terminal

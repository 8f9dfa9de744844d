/*
 * Decides whether a new look at the screen differs from the last one, and does the least drawing
 * that brings the image up to date. The VGA overload first tries the change serial and cursor
 * registers, then samples a frame and hands it to the frame overload, which compares contents and
 * keeps the result.
 */
#include "picture/render_cache.h"

#include <algorithm>

#include "pc/vga.h"

namespace picture {

BlinkPhases EffectivePhases(const pc::Frame& frame, BlinkPhases phases) {
    const bool blinking_cell =
        std::any_of(frame.cells.begin(), frame.cells.end(),
                    [](const pc::TextCell& c) { return c.attribute & 0x80; });
    if (!frame.cursor_visible()) phases.cursor_on = true;
    if (!blinking_cell) phases.characters_on = true;
    return phases;
}

bool RenderCache::unchanged(const pc::Vga& vga) const {
    // A hidden cursor shows nowhere: the console's writes move it, and that is no change.
    return valid_ && serial_valid_ && vga.change_serial() == serial_ &&
           vga.cursor_start() == frame_.cursor_start && vga.cursor_end() == frame_.cursor_end &&
           (!frame_.cursor_visible() ||
            (vga.cursor_column() == frame_.cursor_column && vga.cursor_row() == frame_.cursor_row));
}

bool RenderCache::take(const pc::Vga& vga, int64_t vga_frame) {
    const BlinkPhases phases = BlinkPhasesAt(vga_frame);
    // Comparing against the stored frame is enough: if it is out of date, unchanged() is false and
    // this result does not matter.
    const bool phases_same = kind_ == Kind::kFrame || EffectivePhases(frame_, phases) == phases_;
    if (unchanged(vga) && phases_same) return false;
    // Kept even if the sampled frame turns out equal, as when a colour was changed and put back,
    // so the next look can stop early.
    serial_ = vga.change_serial();
    serial_valid_ = true;
    return take(pc::SampleFrame(vga), phases);
}

bool RenderCache::take(const pc::Frame& frame, BlinkPhases phases) {
    phases = kind_ == Kind::kFrame ? BlinkPhases{} : EffectivePhases(frame, phases);
    if (valid_ && frame == frame_ && phases == phases_) return false;
    // Most changes are the palette's alone: the pixels stay, only their colours change.
    // Most others are a few cells: only those are drawn again.
    const bool same_layout =
        valid_ && phases == phases_ && frame.cursor_column == frame_.cursor_column &&
        frame.cursor_row == frame_.cursor_row && frame.cursor_start == frame_.cursor_start &&
        frame.cursor_end == frame_.cursor_end;
    if (kind_ == Kind::kImage) {
        if (same_layout && frame.cells == frame_.cells) {
            image_.palette = FramePalette8(frame);
        } else if (same_layout) {
            RenderChangedCells(frame_, frame, phases, image_);
        } else {
            // A moved cursor or a flipped phase alters pixels in cells whose contents are equal,
            // so comparing cells would leave the old cursor standing.
            RenderScreen(frame, phases, image_);
        }
    }
    // Replaced after drawing, because RenderChangedCells() needs the frame the image still shows.
    frame_ = frame;
    phases_ = phases;
    valid_ = true;
    return true;
}

}  // namespace picture

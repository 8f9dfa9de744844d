#pragma once
// When to look at the machine's screen: on the VGA's refresh grid (70.086 Hz), and only
// to take a frame when something changed since the last one (text memory, DAC or cursor).
// While the screen stands still (the show waits) keys and signals end the sleep
// themselves, so a look every kStillLookUs is only a safety net and an idle show hardly
// wakes the process.

#include <cstdint>

#include "pc/frame.h"
#include "picture/render_cache.h"

namespace pc {
class Vga;
}  // namespace pc

namespace terminal {

class FramePacer {
  public:
    static constexpr int64_t kStillLookUs = 1'000'000;

    // The next refresh.
    int64_t next_due_us() const { return next_due_us_; }
    // When to look next: the next refresh, or later while `vga` shows the last frame taken.
    int64_t next_look_us(const pc::Vga& vga) const;
    // The first refresh kStillLookUs after the last look: when to look at a still screen.
    int64_t still_look_us() const;
    // The VGA shows the last frame taken, known without a look.
    bool unchanged(const pc::Vga& vga) const { return cache_.unchanged(vga); }
    // Moves the next look to the first refresh after now_us.
    void advance(int64_t now_us);
    // Moves the next refresh past time_us without a look.
    void pass_over(int64_t time_us);
    // Fills `frame` and returns true unless the screen is as it was at the last frame taken.
    bool take_if_changed(const pc::Vga& vga, pc::Frame& frame);
    // The same without a copy: the frame taken, valid until the next take, or null.
    const pc::Frame* take_if_changed(const pc::Vga& vga);
    // The next take_if_changed takes a frame whatever changed.
    void force_next() { cache_.invalidate(); }

  private:
    int64_t frame_number_ = 0;
    int64_t next_due_us_ = 0;
    int64_t last_look_us_ = 0;
    picture::RenderCache cache_{picture::RenderCache::Kind::kFrame};
};

}  // namespace terminal

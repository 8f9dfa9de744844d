#pragma once
// When to look at the machine's screen: on the VGA's refresh grid (70.086 Hz), and only
// to take a frame when something changed since the last one (text memory, DAC or cursor).

#include <cstdint>

#include "frontend/render_cache.h"
#include "pc/frame.h"
#include "pc/vga.h"

namespace frontend {

class FramePacer {
  public:
    int64_t next_due_us() const { return next_due_us_; }
    // Moves the next look to the first refresh after now_us.
    void Advance(int64_t now_us);
    // Fills `frame` and returns true unless the screen is as it was at the last frame taken.
    bool TakeIfChanged(const pc::Vga& vga, pc::Frame& frame);
    // The next TakeIfChanged takes a frame whatever changed.
    void ForceNext() { cache_.Invalidate(); }

  private:
    int64_t frame_number_ = 0;
    int64_t next_due_us_ = 0;
    RenderCache cache_{RenderCache::Kind::kFrame};
};

}  // namespace frontend

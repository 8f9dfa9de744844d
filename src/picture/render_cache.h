#pragma once
// One look at the machine's screen for every front end: the frame as the VGA shows it in
// a given refresh, whether it changed since the last look, and for the picture outputs
// the 720x400 image, drawn again only when it changed. The terminal takes the frame; the
// window's pacer the frame with its blink phases; the window's thread, the frame sampler
// and the video take the image.

#include <cstdint>

#include "pc/frame.h"
#include "picture/screen_image.h"
#include "picture/vga_timing.h"

namespace pc {
class Vga;
}  // namespace pc

namespace picture {

class RenderCache {
  public:
    enum class Kind {
        kFrame,          // cells, colours, cursor; blink phases play no part
        kFrameAndBlink,  // and a blink phase flip that shows on the screen
        kImage,          // and the picture drawn
    };
    explicit RenderCache(Kind kind) : kind_(kind) {}

    // The screen as VGA refresh `vga_frame` shows it; true when it differs from the last
    // one taken (and always after Invalidate). Unchanged VGA state is known without a look.
    bool take(const pc::Vga& vga, int64_t vga_frame);
    // The same for a frame sampled elsewhere (on another thread).
    bool take(const pc::Frame& frame, BlinkPhases phases);
    void invalidate() { valid_ = false; }
    // The VGA shows what was taken last (blink phases aside); known without a look.
    bool unchanged(const pc::Vga& vga) const;

    const pc::Frame& frame() const { return frame_; }
    BlinkPhases phases() const { return phases_; }
    const ScreenImage& image() const { return image_; }  // Kind::kImage

  private:
    Kind kind_;
    bool valid_ = false;
    pc::Frame frame_;
    BlinkPhases phases_;
    ScreenImage image_;
    uint64_t serial_ = 0;
    bool serial_valid_ = false;
};

// Blink phases as they matter to `frame`: both steady when nothing on it blinks (no
// visible cursor, no blinking attribute), so a phase flip alone is no change.
BlinkPhases EffectivePhases(const pc::Frame& frame, BlinkPhases phases);

}  // namespace picture

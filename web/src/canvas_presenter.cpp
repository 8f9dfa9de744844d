#include "canvas_presenter.h"

#include <algorithm>
#include <climits>

#include "page_bridge.h"
#include "picture/vga_timing.h"

namespace web {

namespace {
// Both blinks flip every 16 VGA frames.
constexpr int64_t kFramesPerBlinkPhase = 16;
}  // namespace

CanvasPresenter::CanvasPresenter(pc::Machine& machine, Pace pace)
    : machine_(machine),
      next_frame_(picture::VgaFrameAt(machine.clock().now_us())),
      rgba_(size_t{picture::kScreenWidthPx} * picture::kScreenHeightPx * 4) {
    if (pace == Pace::kWhenChanged) frames_ = machine_.add_time_listener(this);
}

// A change shows from the VGA frame after it on; the scheduler asks right after the
// program's work, so the first ask that sees a change notes the show's time of that work:
// the clock's, or the end of a wait the show went past without waking, which is later. A steady
// screen needs no look until its next blink flip, if anything on it blinks at all.
int64_t CanvasPresenter::next_due_us() const {
    if (!cache_.unchanged(machine_.vga())) {
        if (change_seen_us_ < 0) change_seen_us_ = std::max(machine_.clock().now_us(), passed_us_);
        const int64_t change_frame = picture::VgaFrameAt(change_seen_us_);
        return picture::VgaFrameStartUs(std::max(next_frame_, change_frame + 1));
    }
    if (!blinks_) return INT64_MAX;
    const int64_t flip = (next_frame_ + kFramesPerBlinkPhase - 1) / kFramesPerBlinkPhase;
    return picture::VgaFrameStartUs(flip * kFramesPerBlinkPhase);
}

void CanvasPresenter::run_due(int64_t now_us) {
    const int64_t frame = picture::VgaFrameAt(now_us);
    next_frame_ = frame + 1;
    change_seen_us_ = -1;
    const int64_t shown = pictures_;
    show_frame(frame);
    if (after_picture_ && pictures_ != shown) after_picture_(now_us);
}

void CanvasPresenter::show_now() {
    show_frame(picture::VgaFrameAt(machine_.clock().now_us()));
}

void CanvasPresenter::show_frame(int64_t vga_frame) {
    if (!cache_.take(machine_.vga(), vga_frame)) return;
    blinks_ = picture::EffectivePhases(cache_.frame(), {false, false}) != picture::BlinkPhases{};
    present(cache_.image());
}

void CanvasPresenter::present(const picture::ScreenImage& image) {
    picture::ToRgba8888(image, rgba_.data());
    PresentRgba(rgba_.data());
    ++pictures_;
}

}  // namespace web

#include "canvas_presenter.h"

#include "page_bridge.h"
#include "picture/vga_timing.h"

namespace web {

void ToRgba8888(const frontend::ScreenImage& image, uint8_t* out) {
    for (uint8_t index : image.pixels) {
        const pc::Rgb8 c = image.palette[index];
        *out++ = c.red;
        *out++ = c.green;
        *out++ = c.blue;
        *out++ = 255;
    }
}

CanvasPresenter::CanvasPresenter(pc::Machine& machine, Pace pace)
    : machine_(machine),
      next_frame_(frontend::VgaFrameAt(machine.clock().now_us())),
      rgba_(size_t{frontend::kScreenWidthPx} * frontend::kScreenHeightPx * 4) {
    if (pace == Pace::EveryVgaFrame) frames_ = machine_.add_time_listener(this);
}

int64_t CanvasPresenter::next_due_us() const {
    return frontend::VgaFrameStartUs(next_frame_);
}

void CanvasPresenter::run_due(int64_t now_us) {
    const int64_t frame = frontend::VgaFrameAt(now_us);
    next_frame_ = frame + 1;
    show_frame(frame);
}

void CanvasPresenter::show_now() {
    show_frame(frontend::VgaFrameAt(machine_.clock().now_us()));
}

void CanvasPresenter::show_frame(int64_t vga_frame) {
    const pc::Frame screen = pc::SampleFrame(machine_.vga());
    const frontend::BlinkPhases phases = frontend::BlinkPhasesAt(vga_frame);
    if (presented_ && screen == last_screen_ && phases == last_phases_) return;
    frontend::RenderScreen(screen, phases, image_);
    last_screen_ = screen;
    last_phases_ = phases;
    present(image_);
}

void CanvasPresenter::present(const frontend::ScreenImage& image) {
    ToRgba8888(image, rgba_.data());
    PresentRgba(rgba_.data());
    presented_ = true;
}

}  // namespace web

#pragma once
// The show on the page's canvas, drawn into the same 720x400 picture the window and the
// recorder use and handed to the page only when it changed. In real time the screen is
// sampled at every VGA frame from the machine's clock; on the virtual clock the owner
// asks for a picture now and then, which is all anyone can see of a show at full speed.

#include <cstdint>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/screen_image.h"

namespace web {

// The picture as canvas pixels: R, G, B, A bytes, row by row.
void ToRgba8888(const frontend::ScreenImage& image, uint8_t* out);

class CanvasPresenter final : public pc::TimeListener {
  public:
    enum class Pace { EveryVgaFrame, OnRequest };

    CanvasPresenter(pc::Machine& machine, Pace pace);
    CanvasPresenter(const CanvasPresenter&) = delete;
    CanvasPresenter& operator=(const CanvasPresenter&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // The screen as it is at the machine's time, if it changed since the last picture.
    void show_now();
    // Draws `image`, whatever was shown before.
    void present(const frontend::ScreenImage& image);

  private:
    void show_frame(int64_t vga_frame);

    pc::Machine& machine_;
    pc::Subscription frames_;
    int64_t next_frame_;
    bool presented_ = false;
    pc::Frame last_screen_;
    frontend::BlinkPhases last_phases_;
    frontend::ScreenImage image_;
    std::vector<uint8_t> rgba_;
};

}  // namespace web

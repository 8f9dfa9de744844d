#pragma once
// The show on the page's canvas: the screen sampled at every VGA frame from the machine's
// clock, drawn into the same 720x400 picture the window and the recorder use, and handed
// to the page only when it changed. On the virtual clock the page is drawn a few times a
// second, which is all anyone can see of a show run at full speed.

#include <cstdint>
#include <vector>

#include "frontend/screen_image.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace web {

// The picture as canvas pixels: R, G, B, A bytes, row by row.
void ToRgba8888(const frontend::ScreenImage& image, uint8_t* out);

class CanvasPresenter final : public pc::TimeListener {
  public:
    // `min_interval_ms`: the least page time between two pictures (0: every VGA frame).
    CanvasPresenter(pc::Machine& machine, double min_interval_ms);
    ~CanvasPresenter() override;
    CanvasPresenter(const CanvasPresenter&) = delete;
    CanvasPresenter& operator=(const CanvasPresenter&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // Draws `image` now, whatever was shown before.
    void present(const frontend::ScreenImage& image);

  private:
    pc::Machine& machine_;
    double min_interval_ms_;
    double last_present_ms_ = -1;
    int64_t next_frame_;
    bool presented_ = false;
    pc::Frame last_screen_;
    frontend::BlinkPhases last_phases_;
    frontend::ScreenImage image_;
    std::vector<uint8_t> rgba_;
};

}  // namespace web

#pragma once
// The picture a visitor is left with: the screen at the recorder's frame times (k / 70 s),
// kept for the last of them, so the page ends on the recorder's last frame exactly.
// Only the screen is kept; it is drawn once, at the end.

#include <cstdint>

#include "frontend/screen_image.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace web {

class LastFrameKeeper final : public pc::TimeListener {
  public:
    explicit LastFrameKeeper(pc::Machine& machine);
    ~LastFrameKeeper() override;
    LastFrameKeeper(const LastFrameKeeper&) = delete;
    LastFrameKeeper& operator=(const LastFrameKeeper&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show ended at end_us: the last frame due by then, drawn.
    void render_last(int64_t end_us, frontend::ScreenImage& image);

  private:
    pc::Machine& machine_;
    int64_t next_frame_ = 0;
    int64_t last_frame_time_us_ = 0;
    uint64_t kept_serial_ = 0;
    bool kept_ = false;
    pc::Frame screen_;
};

}  // namespace web

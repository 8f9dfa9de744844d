#pragma once
// The picture a visitor is left with: the screen at the recorder's frame times (k / 70 s),
// kept for the last of them, so the page ends on the recorder's last frame exactly.
// Only the screen is kept, brought up to date from the VGA's change reports (a store
// touches one cell), and drawn once, at the end.

#include <cstdint>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/screen_image.h"

namespace web {

class LastFrameKeeper final : public pc::TimeListener {
  public:
    LastFrameKeeper() = default;
    LastFrameKeeper(const LastFrameKeeper&) = delete;
    LastFrameKeeper& operator=(const LastFrameKeeper&) = delete;

    // Watches the machine from now on, until the keeper is gone.
    void attach(pc::Machine& machine);

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show ended at end_us: the last frame due by then, drawn.
    void render_last(int64_t end_us, frontend::ScreenImage& image);

  private:
    pc::Machine* machine_ = nullptr;
    int64_t next_frame_ = 0;
    int64_t last_frame_time_us_ = 0;
    struct CellStore {
        int index;
        pc::TextCell cell;
    };
    // Since the screen was last kept: the cells stored, whether a DAC entry was written.
    std::vector<CellStore> stores_;
    bool colors_changed_ = false;
    pc::Frame screen_;
    pc::Subscription cell_stores_, dac_writes_, frames_;
};

}  // namespace web

#pragma once
// The picture a visitor is left with: the screen at the recorder's frame times (k / 70 s),
// kept for the last of them, so the page ends on the recorder's last frame exactly.
// Asked at every wait, it copies the screen when it changed, with the show's time the
// change took effect; it never wakes the page, and draws once, at the end.

#include <cstdint>
#include <vector>

#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/screen_image.h"

namespace web {

class LastFrameKeeper final : public pc::TimeListener {
  public:
    explicit LastFrameKeeper(pc::Machine& machine);
    LastFrameKeeper(const LastFrameKeeper&) = delete;
    LastFrameKeeper& operator=(const LastFrameKeeper&) = delete;

    // Notes a change; never due.
    int64_t next_due_us() const override;
    void run_due(int64_t) override {}
    void passed_to(int64_t time_us) override { passed_us_ = time_us; }
    bool wakes() const override { return false; }

    // After the show ended at end_us: the last frame due by then, drawn.
    void render_last(int64_t end_us, picture::ScreenImage& image);

  private:
    struct State {
        pc::Frame frame;
        int64_t since_us;
    };
    void note_change() const;

    pc::Machine& machine_;
    mutable picture::RenderCache cache_{picture::RenderCache::Kind::kFrame};
    // The states of the last frame period, and the one before them.
    mutable std::vector<State> states_;
    int64_t passed_us_ = 0;  // the last wait the show went past without waking
    pc::Subscription frames_;
};

}  // namespace web

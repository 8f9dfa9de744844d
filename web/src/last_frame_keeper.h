#pragma once
// The picture a visitor is left with: the screen at the recorder's frame times (k / 70 s),
// kept for the last of them, so the page ends on the recorder's last frame exactly.
// It looks at the screen only at the first frame time after a change, and draws once, at
// the end.

#include <cstdint>

#include "pc/machine.h"
#include "picture/render_cache.h"
#include "picture/screen_image.h"

namespace web {

class LastFrameKeeper final : public pc::TimeListener {
  public:
    explicit LastFrameKeeper(pc::Machine& machine);
    LastFrameKeeper(const LastFrameKeeper&) = delete;
    LastFrameKeeper& operator=(const LastFrameKeeper&) = delete;

    int64_t next_due_us() const override;
    void run_due(int64_t now_us) override;

    // After the show ended at end_us: the last frame due by then, drawn.
    void render_last(int64_t end_us, frontend::ScreenImage& image);

  private:
    pc::Machine& machine_;
    frontend::RenderCache cache_{frontend::RenderCache::Kind::kFrame};
    mutable int64_t change_seen_us_ = -1;  // when a change not yet taken was first seen
    pc::Subscription frames_;
};

}  // namespace web

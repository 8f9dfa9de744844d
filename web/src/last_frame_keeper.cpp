#include "last_frame_keeper.h"

#include <algorithm>
#include <climits>

#include "pc/vga.h"
#include "picture/vga_timing.h"

namespace web {

namespace {

constexpr int kFps = picture::kDefaultRecordFps;
constexpr int64_t kFramePeriodUs = (1'000'000 + kFps - 1) / kFps;

// The recorder's last frame at or before time_us.
int64_t RecordFrameAt(int64_t time_us) {
    return time_us * kFps / 1'000'000;
}

}  // namespace

LastFrameKeeper::LastFrameKeeper(pc::Machine& machine) : machine_(machine) {
    cache_.take(machine_.vga(), 0);
    states_.push_back({cache_.frame(), INT64_MIN});
    frames_ = machine_.add_time_listener(this);
}

// The scheduler asks right after the program's work, which took effect at the clock's time
// or at the end of a wait the show went past without waking, whichever is later: the
// screen stays as it is now until the program runs again.
int64_t LastFrameKeeper::next_due_us() const {
    note_change();
    return INT64_MAX;
}

void LastFrameKeeper::note_change() const {
    if (cache_.unchanged(machine_.vga())) return;
    cache_.take(machine_.vga(), 0);
    const int64_t since_us = std::max(machine_.clock().now_us(), passed_us_);
    states_.push_back({cache_.frame(), since_us});
    // The show ends after its last change, so its last frame comes less than a frame period
    // before that change at the earliest: older states are never shown but the newest.
    const auto first_kept = std::find_if(states_.begin(), states_.end(), [&](const State& state) {
        return state.since_us >= since_us - kFramePeriodUs;
    });
    if (first_kept - states_.begin() > 1) states_.erase(states_.begin(), first_kept - 1);
}

// A frame shows the screen as it stood just before the frame's time, as the recorder
// samples it ahead of the program's work at that moment.
void LastFrameKeeper::render_last(int64_t end_us, picture::ScreenImage& image) {
    note_change();
    const int64_t last_us = picture::RecordFrameTimeUs(RecordFrameAt(end_us), kFps);
    auto shown = std::find_if(states_.rbegin(), states_.rend(),
                              [&](const State& state) { return state.since_us < last_us; });
    if (shown == states_.rend()) shown = std::prev(states_.rend());
    picture::RenderScreen(shown->frame, picture::BlinkPhasesAt(picture::VgaFrameAt(last_us)),
                          image);
}

}  // namespace web

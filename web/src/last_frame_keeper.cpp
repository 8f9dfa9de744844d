#include "last_frame_keeper.h"

#include <climits>

#include "pc/vga.h"
#include "picture/vga_timing.h"
#include "record/frame_sampler.h"
#include "record/record_options.h"

namespace web {

namespace {

constexpr int kFps = frontend::kDefaultRecordFps;

// The recorder's last frame at or before time_us.
int64_t RecordFrameAt(int64_t time_us) {
    return time_us * kFps / 1'000'000;
}

}  // namespace

LastFrameKeeper::LastFrameKeeper(pc::Machine& machine) : machine_(machine) {
    cache_.take(machine_.vga(), 0);
    frames_ = machine_.add_time_listener(this);
}

// A change is in the recorder's first frame after it; the scheduler asks right after the
// program's work, so the first ask that sees a change notes its time.
int64_t LastFrameKeeper::next_due_us() const {
    if (cache_.unchanged(machine_.vga())) return INT64_MAX;
    if (change_seen_us_ < 0) change_seen_us_ = machine_.clock().now_us();
    return frontend::RecordFrameTimeUs(RecordFrameAt(change_seen_us_) + 1, kFps);
}

void LastFrameKeeper::run_due(int64_t now_us) {
    change_seen_us_ = -1;
    cache_.take(machine_.vga(), frontend::VgaFrameAt(now_us));
}

void LastFrameKeeper::render_last(int64_t end_us, frontend::ScreenImage& image) {
    if (next_due_us() <= end_us) run_due(end_us);
    const int64_t last_us = frontend::RecordFrameTimeUs(RecordFrameAt(end_us), kFps);
    frontend::RenderScreen(cache_.frame(), frontend::BlinkPhasesAt(frontend::VgaFrameAt(last_us)),
                           image);
}

}  // namespace web

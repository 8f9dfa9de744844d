#include "last_frame_keeper.h"

#include "frontend/record/frame_sampler.h"
#include "frontend/record/record_options.h"
#include "frontend/vga_timing.h"

namespace web {

namespace {
constexpr int kFps = frontend::kDefaultRecordFps;
}

LastFrameKeeper::LastFrameKeeper(pc::Machine& machine) : machine_(machine) {
    machine_.add_time_listener(this);
}

LastFrameKeeper::~LastFrameKeeper() {
    machine_.remove_time_listener(this);
}

int64_t LastFrameKeeper::next_due_us() const {
    return frontend::RecordFrameTimeUs(next_frame_, kFps);
}

// Every frame due by now shows the screen as it is now, as the recorder samples it.
void LastFrameKeeper::run_due(int64_t now_us) {
    if (frontend::RecordFrameTimeUs(next_frame_, kFps) > now_us) return;
    while (frontend::RecordFrameTimeUs(next_frame_, kFps) <= now_us) ++next_frame_;
    last_frame_time_us_ = frontend::RecordFrameTimeUs(next_frame_ - 1, kFps);
    const pc::Vga& vga = machine_.vga();
    // Text and DAC changes bump the serial; the cursor registers are compared as they are.
    if (kept_ && vga.change_serial() == kept_serial_ &&
        vga.cursor_column() == screen_.cursor_column && vga.cursor_row() == screen_.cursor_row &&
        vga.cursor_start() == screen_.cursor_start && vga.cursor_end() == screen_.cursor_end)
        return;
    screen_ = pc::SampleFrame(vga);
    kept_serial_ = vga.change_serial();
    kept_ = true;
}

void LastFrameKeeper::render_last(int64_t end_us, frontend::ScreenImage& image) {
    run_due(end_us);
    frontend::RenderScreen(
        screen_, frontend::BlinkPhasesAt(frontend::VgaFrameAt(last_frame_time_us_)), image);
}

}  // namespace web

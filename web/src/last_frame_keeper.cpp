#include "last_frame_keeper.h"

#include "pc/vga.h"
#include "picture/vga_timing.h"
#include "record/frame_sampler.h"
#include "record/record_options.h"

namespace web {

namespace {
constexpr int kFps = frontend::kDefaultRecordFps;
}

void LastFrameKeeper::attach(pc::Machine& machine) {
    machine_ = &machine;
    screen_ = pc::SampleFrame(machine.vga());
    // Stores are reported on the displayed page, 1-based, beyond its 25 rows too.
    cell_stores_ = machine.vga().add_cell_observer([this](int column, int row, pc::TextCell cell) {
        if (row <= pc::kTextRows)
            stores_.push_back({(row - 1) * pc::kTextColumns + column - 1, cell});
    });
    dac_writes_ = machine.vga().add_dac_observer([this](int, pc::Rgb6) { colors_changed_ = true; });
    frames_ = machine.add_time_listener(this);
}

int64_t LastFrameKeeper::next_due_us() const {
    return frontend::RecordFrameTimeUs(next_frame_, kFps);
}

// Every frame due by now shows the screen as it is now, as the recorder samples it.
void LastFrameKeeper::run_due(int64_t now_us) {
    if (frontend::RecordFrameTimeUs(next_frame_, kFps) > now_us) return;
    while (frontend::RecordFrameTimeUs(next_frame_, kFps) <= now_us) ++next_frame_;
    last_frame_time_us_ = frontend::RecordFrameTimeUs(next_frame_ - 1, kFps);
    // What pc::SampleFrame would read now, from the changes alone.
    const pc::Vga& vga = machine_->vga();
    for (const CellStore& store : stores_) screen_.cells[store.index] = store.cell;
    stores_.clear();
    if (colors_changed_)
        for (int color = 0; color < 16; ++color) screen_.colors[color] = vga.attribute_color(color);
    colors_changed_ = false;
    screen_.cursor_column = vga.cursor_column();
    screen_.cursor_row = vga.cursor_row();
    screen_.cursor_start = vga.cursor_start();
    screen_.cursor_end = vga.cursor_end();
}

void LastFrameKeeper::render_last(int64_t end_us, frontend::ScreenImage& image) {
    run_due(end_us);
    frontend::RenderScreen(
        screen_, frontend::BlinkPhasesAt(frontend::VgaFrameAt(last_frame_time_us_)), image);
}

}  // namespace web

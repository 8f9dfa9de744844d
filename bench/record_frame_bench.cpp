// One recorded frame's work, on the board page's screen: drawing the 720x400 picture,
// encoding it as PNG, and converting it for the video encoder.

#include <benchmark/benchmark.h>

#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/screen_image.h"
#include "record/image/png_encoder.h"
#include "record/video/yuv420.h"
#include "show/program.h"

namespace {

// The screen 45 s into the show: text over most of the page and a box line.
pc::Frame BoardPageFrame() {
    struct Grab final : pc::TimeListener {
        pc::Machine& machine;
        pc::Frame frame;
        int64_t due_us = 45'000'000;
        explicit Grab(pc::Machine& m) : machine(m) {}
        int64_t next_due_us() const override { return due_us; }
        void run_due(int64_t) override {
            frame = pc::SampleFrame(machine.vga());
            due_us = INT64_MAX;
        }
    };
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    Grab grab(machine);
    const pc::Subscription listening = machine.add_time_listener(&grab);
    show::RunVelvet1(machine);
    return grab.frame;
}

const pc::Frame& Board() {
    static const pc::Frame frame = BoardPageFrame();
    return frame;
}

void BM_RenderScreen(benchmark::State& state) {
    picture::ScreenImage image;
    for (auto _ : state) {
        picture::RenderScreen(Board(), {}, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_RenderScreen);

void BM_EncodePng(benchmark::State& state) {
    picture::ScreenImage image;
    picture::RenderScreen(Board(), {}, image);
    size_t bytes = 0;
    for (auto _ : state) bytes = record::EncodePng(image).size();
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePng);

void BM_ToYuv420p(benchmark::State& state) {
    picture::ScreenImage image;
    picture::RenderScreen(Board(), {}, image);
    std::vector<uint8_t> out(record::kYuv420FrameBytes);
    for (auto _ : state) {
        record::ToYuv420p(image, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ToYuv420p);

}  // namespace

// The whole show on the virtual clock, sampled at the VGA's 70.086 Hz and written to a
// terminal that discards everything, in each colour mode: bytes sent in all and in the
// largest frame, beside the same for a naive full repaint of every changed frame. Then
// the same with the live show's look ahead: in the modes that round colours, the screen
// judged at each wait that passes a refresh, once for each state of the VGA.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga.h"
#include "show/program.h"
#include "terminal/color_cube.h"
#include "terminal/cp437.h"
#include "terminal/frame_pacer.h"
#include "terminal/screen_encoder.h"

namespace {

using terminal::ColorMode;

// Every cell with its full colours, every frame: what a front end without damage
// tracking or attribute state sends.
void NaiveFullRepaint(const pc::Frame& frame, ColorMode mode, std::string& out) {
    auto color = [&](int attribute_color, bool background) {
        const pc::Rgb8 rgb = pc::Expand(frame.colors[attribute_color]);
        switch (mode) {
            case ColorMode::kTruecolor:
                return std::string(background ? "48;2;" : "38;2;") + std::to_string(rgb.red) + ";" +
                       std::to_string(rgb.green) + ";" + std::to_string(rgb.blue);
            case ColorMode::kIndexed256:
                return std::string(background ? "48;5;" : "38;5;") +
                       std::to_string(terminal::Nearest256Color(rgb));
            case ColorMode::kIndexed16:
            case ColorMode::kIndexed8:
            case ColorMode::kPalette:
            case ColorMode::kAnsi16:
                break;
        }
        return std::to_string(background            ? 40 + attribute_color
                              : attribute_color < 8 ? 30 + attribute_color
                                                    : 90 + attribute_color - 8);
    };
    if (mode == ColorMode::kPalette) {
        out += "\x1b]4";
        char color_text[40];
        for (int i = 0; i < 16; ++i) {
            const pc::Rgb8 rgb = pc::Expand(frame.colors[i]);
            std::snprintf(color_text, sizeof color_text, ";%d;rgb:%02x/%02x/%02x", i, rgb.red,
                          rgb.green, rgb.blue);
            out += color_text;
        }
        out += '\x07';
    }
    for (int row0 = 0; row0 < pc::kTextRows; ++row0) {
        out += "\x1b[" + std::to_string(row0 + 1) + ";1H";
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0) {
            const pc::TextCell cell = frame.cell(column0, row0);
            out += "\x1b[0;" + color(cell.attribute & 15, false) + ";" +
                   color((cell.attribute >> 4) & 7, true) + "m";
            out += terminal::Cp437Utf8(cell.character);
        }
    }
}

struct Totals {
    int64_t frames = 0, bytes = 0, largest = 0;
    void add(size_t frame_bytes) {
        if (frame_bytes == 0) return;
        ++frames;
        bytes += static_cast<int64_t>(frame_bytes);
        largest = std::max(largest, static_cast<int64_t>(frame_bytes));
    }
};

class NullTerminal final : public pc::TimeListener {
  public:
    NullTerminal(pc::Machine& machine, ColorMode mode, terminal::PaletteSequences sequences,
                 bool with_naive, bool judging = false)
        : machine_(machine),
          mode_(mode),
          encoder_(mode),
          with_naive_(with_naive),
          judging_(judging) {
        // What the live show sends a terminal that does not claim synchronized output.
        encoder_.set_synchronized(false);
        encoder_.set_palette_sequences(sequences);
    }
    int64_t next_due_us() const override { return pacer_.next_due_us(); }
    int64_t due_within_us(int64_t deadline_us) override {
        (void)deadline_us;
        const uint64_t serial = machine_.vga().change_serial();
        if (judging_ && serial != judged_serial_) {
            judged_serial_ = serial;
            judged_same += encoder_.would_change(pc::SampleFrame(machine_.vga())) ? 0 : 1;
            ++judgements;
        }
        return next_due_us();
    }
    void run_due(int64_t now_us) override {
        pacer_.advance(now_us);
        pc::Frame frame;
        if (!pacer_.take_if_changed(machine_.vga(), frame)) return;
        bytes_.clear();
        encoder_.encode(frame, bytes_);
        sent.add(bytes_.size());
        if (!with_naive_) return;
        bytes_.clear();
        NaiveFullRepaint(frame, mode_, bytes_);
        naive.add(bytes_.size());
    }
    Totals sent, naive;
    int64_t judgements = 0, judged_same = 0;

  private:
    pc::Machine& machine_;
    ColorMode mode_;
    terminal::ScreenEncoder encoder_;
    terminal::FramePacer pacer_;
    bool with_naive_;
    bool judging_;
    uint64_t judged_serial_ = 0;
    std::string bytes_;
};

Totals RunShow(ColorMode mode, terminal::PaletteSequences sequences, bool with_naive,
               Totals* naive) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    NullTerminal terminal(machine, mode, sequences, with_naive);
    const pc::Subscription listening = machine.add_time_listener(&terminal);
    benchmark::DoNotOptimize(show::RunVelvet1(machine));
    if (naive) *naive = terminal.naive;
    return terminal.sent;
}

void Report(benchmark::State& state, const Totals& sent, const Totals& naive) {
    state.counters["frames"] = static_cast<double>(sent.frames);
    state.counters["bytes"] = static_cast<double>(sent.bytes);
    state.counters["largest_frame"] = static_cast<double>(sent.largest);
    state.counters["naive_bytes"] = static_cast<double>(naive.bytes);
    state.counters["naive_largest"] = static_cast<double>(naive.largest);
    state.counters["naive_per_sent"] =
        sent.bytes > 0 ? static_cast<double>(naive.bytes) / static_cast<double>(sent.bytes) : 0;
}

// The time is the show plus sampling and encoding; the counters are the output's size.
void BM_ShowToNullTerminal(benchmark::State& state) {
    const auto mode = static_cast<ColorMode>(state.range(0));
    // Palette mode in both forms: one entry a string, and all of a frame's in one (xterm).
    const auto sequences = static_cast<terminal::PaletteSequences>(state.range(1));
    Totals sent;
    for (auto _ : state) sent = RunShow(mode, sequences, false, nullptr);
    Totals naive;
    RunShow(mode, sequences, true, &naive);
    Report(state, sent, naive);
    state.SetLabel(std::string(terminal::ColorModeName(mode)) +
                   (sequences == terminal::PaletteSequences::kOsc4Packed ? " packed" : ""));
}
BENCHMARK(BM_ShowToNullTerminal)
    ->Args({static_cast<int>(ColorMode::kTruecolor), 0})
    ->Args({static_cast<int>(ColorMode::kIndexed256), 0})
    ->Args({static_cast<int>(ColorMode::kIndexed16), 0})
    ->Args({static_cast<int>(ColorMode::kPalette),
            static_cast<int>(terminal::PaletteSequences::kOsc4)})
    ->Args({static_cast<int>(ColorMode::kPalette),
            static_cast<int>(terminal::PaletteSequences::kOsc4Packed)})
    ->Unit(benchmark::kMillisecond);

// The look ahead's cost on top of sampling and encoding; the counters say how often it
// judged and how often it found the screen as the terminal shows it.
void BM_ShowToNullTerminalJudged(benchmark::State& state) {
    const auto mode = static_cast<ColorMode>(state.range(0));
    int64_t judgements = 0, judged_same = 0;
    Totals sent;
    for (auto _ : state) {
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        NullTerminal terminal(machine, mode, terminal::PaletteSequences::kOsc4, false, true);
        const pc::Subscription listening = machine.add_time_listener(&terminal);
        benchmark::DoNotOptimize(show::RunVelvet1(machine));
        sent = terminal.sent;
        judgements = terminal.judgements;
        judged_same = terminal.judged_same;
    }
    state.counters["frames"] = static_cast<double>(sent.frames);
    state.counters["bytes"] = static_cast<double>(sent.bytes);
    state.counters["judgements"] = static_cast<double>(judgements);
    state.counters["judged_same"] = static_cast<double>(judged_same);
    state.SetLabel(terminal::ColorModeName(mode));
}
BENCHMARK(BM_ShowToNullTerminalJudged)
    ->Arg(static_cast<int>(ColorMode::kIndexed256))
    ->Arg(static_cast<int>(ColorMode::kIndexed16))
    ->Unit(benchmark::kMillisecond);

}  // namespace

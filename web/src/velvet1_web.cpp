// velvet1 in a web page: the show's own code on the modelled PC, compiled to WebAssembly.
// Its element (web/velvet1-show.js) starts each show on a click, a key, play() or
// autoplay; the show runs as the straight sequence it is, its waits giving control back
// to the browser. Each element has an instance of its own, its own show and state.

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/song_recorder.h"
#include "browser_clock.h"
#include "canvas_presenter.h"
#include "last_frame_keeper.h"
#include "page_bridge.h"
#include "pc/bios_dos.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "picture/sharp_scaling.h"
#include "picture/vga_timing.h"
#include "process/show_timing.h"
#include "show/program.h"
#include "trace/trace_writer.h"

namespace {

// The rate of the recorder's WAV: kept songs are compared with it sample for sample.
constexpr int kKeptSongRateHz = 48'000;
// On the virtual clock the canvas shows the show's progress this often, at most.
constexpr double kFastPictureIntervalMs = 250;
// Live sound goes to the audio thread along with a picture, once this much of it is due,
// and on its own at the latest after kLivePumpIntervalUs: a wake of its own is a turn of
// the page (the show's stack set aside and restored), and each post to the worklet costs
// the page about as much as drawing a picture, so a post carries two pictures' worth. The
// worklet's lead (90 ms) covers the longest gap, so the sound is never heard in fragments.
constexpr int64_t kLivePumpIntervalUs = 60'000;
constexpr int64_t kLiveRideAlongUs = 40'000;

// What the page's key and visibility handlers reach while a show runs. They run while the
// show's code is set aside in one of its waits, never in the middle of its work.
struct RunningShow {
    pc::Machine* machine = nullptr;
    web::BrowserClock* real_clock = nullptr;
    bool stop_requested = false;
};
RunningShow running_show;

// Tells the page when each call of the music wrapper came.
class MusicCallMarks final : public pc::ShowObserver {
  public:
    explicit MusicCallMarks(pc::Machine& machine)
        : machine_(machine), show_(machine.add_observer(this)) {}

    void on_event(pc::EventReport report) override {
        switch (report.event) {
            case pc::ShowEvent::kMusicStart:
            case pc::ShowEvent::kMusicFadeOut:
            case pc::ShowEvent::kMusicStop:
            case pc::ShowEvent::kMusicFree:
                web::MarkMusicCall(pc::EventText(report), machine_.clock().now_us());
                break;
            default:
                break;
        }
    }

  private:
    pc::Machine& machine_;
    pc::Subscription show_;
};

// The picture the element shows until the visitor starts: the show on the virtual clock
// up to the moment asked for, ended there. By default the title's first picture: the
// first wait after the song starts at which the title fills the screen and has faded in
// from white to its black ground.
class PosterCatcher final : public pc::ShowObserver {
  public:
    PosterCatcher(pc::Machine& machine, int64_t at_us)
        : machine_(machine), at_us_(at_us), show_(machine.add_observer(this)) {}

    void on_event(pc::EventReport report) override {
        if (report.event == pc::ShowEvent::kMusicStart) song_started_ = true;
    }
    void on_wait(int) override { catch_poster(); }
    void on_pause(int) override { catch_poster(); }

    bool caught() const { return caught_; }
    const picture::ScreenImage& image() const { return image_; }

  private:
    bool title_shown(const pc::Frame& frame) const {
        if (!song_started_) return false;
        // The title's words, one space between them, on every row.
        const auto blanks = std::count_if(frame.cells.begin(), frame.cells.end(),
                                          [](const pc::TextCell& c) { return c.character == ' '; });
        const bool filled = blanks <= std::ssize(frame.cells) / 8;
        return filled && frame.colors[0] == pc::Rgb6{};
    }

    void catch_poster() {
        if (caught_) return;
        const int64_t now_us = machine_.clock().now_us();
        const pc::Frame frame = pc::SampleFrame(machine_.vga());
        if (at_us_ >= 0 ? now_us < at_us_ : !title_shown(frame)) return;
        picture::RenderScreen(frame, picture::BlinkPhasesAt(picture::VgaFrameAt(now_us)), image_);
        caught_ = true;
        machine_.request_termination(0);
    }

    pc::Machine& machine_;
    int64_t at_us_;
    pc::Subscription show_;
    bool song_started_ = false;
    bool caught_ = false;
    picture::ScreenImage image_;
};

void ShowPoster(int64_t at_us) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(pc::kShowProgramPath, {});
    machine.exit().output.set_dos_sink([](std::string_view) {});
    PosterCatcher poster(machine, at_us);
    show::RunVelvet1(machine);
    if (!poster.caught()) return;
    std::vector<uint8_t> rgba(size_t{picture::kScreenWidthPx} * picture::kScreenHeightPx * 4);
    picture::ToRgba8888(poster.image(), rgba.data());
    web::PresentTitle(rgba.data());
}

// Whether the show ran to its end (else the page stopped it).
bool RunShow(const web::RunRequest& request) {
    std::string trace;
    std::optional<trace::TraceWriter> trace_writer;
    if (request.keep_trace) {
        trace = trace::kTraceHeader;
        trace_writer.emplace(trace);
    }

    // On the virtual clock the canvas shows the show's progress each time the page gets a
    // turn; the presenter is made after the machine, so the clock reaches it through this.
    web::CanvasPresenter* fast_presenter = nullptr;
    std::unique_ptr<pc::Clock> clock;
    web::BrowserClock* real_clock = nullptr;
    if (request.virtual_clock) {
        clock = std::make_unique<web::YieldingVirtualClock>(
            [&fast_presenter, last_picture_ms = -kFastPictureIntervalMs]() mutable {
                const double now_ms = web::PageNowMs();
                if (!fast_presenter || now_ms - last_picture_ms < kFastPictureIntervalMs) return;
                fast_presenter->show_now();
                last_picture_ms = now_ms;
            });
    } else {
        auto browser_clock = std::make_unique<web::BrowserClock>();
        real_clock = browser_clock.get();
        real_clock->set_paused(request.start_paused);
        clock = std::move(browser_clock);
    }
    pc::Machine machine(*clock);
    // In real time the page wakes only when something is due (a picture, a block of
    // sound), not at each of the show's waits: each turn costs a stack set aside and back.
    if (real_clock) machine.scheduler().set_coalesced_waits(true);
    machine.set_command_line(pc::kShowProgramPath, {});
    machine.exit().output.set_dos_sink(web::WriteDosOutput);
    if (trace_writer) trace_writer->attach(machine);

    // Live sound wants the card at the audio context's rate; a kept song, at the WAV's.
    // On the virtual clock nobody hears it, and the card runs only for a kept song.
    const bool live_sound = !request.virtual_clock && request.audio_rate_hz > 0;
    const int song_rate_hz = live_sound ? request.audio_rate_hz : kKeptSongRateHz;
    std::optional<audio::SongRecorder> song;
    if (request.keep_song || !request.virtual_clock)
        song.emplace(
            machine, song_rate_hz,
            [&](const int16_t* mono, int frames) {
                if (request.keep_song || live_sound) web::TakeSongSamples(mono, frames);
            },
            request.virtual_clock ? audio::SongRecorder::kPumpIntervalUs : kLivePumpIntervalUs);

    web::CanvasPresenter presenter(machine, request.virtual_clock
                                                ? web::CanvasPresenter::Pace::kOnRequest
                                                : web::CanvasPresenter::Pace::kWhenChanged);
    if (request.virtual_clock) fast_presenter = &presenter;
    if (live_sound && song) {
        presenter.set_after_picture([&song, pumped_us = int64_t{0}](int64_t now_us) mutable {
            if (now_us - pumped_us < kLiveRideAlongUs) return;
            song->run_due(now_us);
            pumped_us = now_us;
        });
    }
    web::LastFrameKeeper last_frame(machine);
    MusicCallMarks music_calls(machine);
    process::ShowTiming timing(machine);

    running_show = {&machine, real_clock, false};
    const double started_ms = web::PageNowMs();
    const int exit_code = show::RunVelvet1(machine);
    web::ShowResult result;
    // In real time as the native reports count it, from the show's time zero.
    result.wall_us = real_clock ? real_clock->elapsed_us()
                                : std::llround((web::PageNowMs() - started_ms) * 1000);
    const bool stopped = running_show.stop_requested;
    running_show = {};
    fast_presenter = nullptr;

    result.stopped = stopped;
    if (stopped) {
        web::ShowEnded(result, {});
        return false;
    }
    if (song) song->finish();
    result.exit_code = exit_code;
    result.clock_us = machine.clock().now_us();
    picture::ScreenImage image;
    last_frame.render_last(result.clock_us, image);
    presenter.present(image);
    if (real_clock) {
        result.nominal_us = timing.nominal_us();
        result.turns = real_clock->turns();
    }
    result.pictures = presenter.pictures();
    web::ShowEnded(result, trace);
    return true;
}

}  // namespace

extern "C" {

// The PC's break keys, as the terminal passes them on: the show's null handlers take them.
EMSCRIPTEN_KEEPALIVE void velvet1_break_key(int ctrl_break) {
    if (running_show.machine)
        running_show.machine->request_break(ctrl_break ? pc::kIntCtrlBreak : pc::kIntCtrlC);
}

// Ends the running show where it is; the page shows its poster again.
EMSCRIPTEN_KEEPALIVE void velvet1_stop() {
    if (!running_show.machine) return;
    running_show.stop_requested = true;
    if (running_show.real_clock) running_show.real_clock->set_paused(false);
    running_show.machine->request_termination(0);
}

// A held show (paused, hidden, out of view) stops the show's clock; let go, it goes on.
EMSCRIPTEN_KEEPALIVE void velvet1_set_paused(int paused) {
    if (running_show.real_clock) running_show.real_clock->set_paused(paused != 0);
}

// Where the page draws the picture in a canvas of width x height pixels, the window's
// way: x, y, width, height, and the integer factors of the first step.
EMSCRIPTEN_KEEPALIVE const int* velvet1_fit_sharp(int width, int height) {
    static int fit[6];
    const picture::SharpScaling s = picture::FitSharp4x3(width, height);
    const int values[6] = {s.x, s.y, s.width, s.height, s.prescale_x, s.prescale_y};
    std::copy(values, values + 6, fit);
    return fit;
}

}  // extern "C"

int main() {
    for (;;) {
        ShowPoster(web::PosterAtUs());
        for (;;) {
            const web::RunRequest request = web::AwaitStart();
            if (request.back_to_poster || !RunShow(request)) break;
        }
    }
}

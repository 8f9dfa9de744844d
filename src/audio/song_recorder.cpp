#include "audio/song_recorder.h"

#include <algorithm>

namespace audio {

namespace {
constexpr int kChunkFrames = 4096;
}  // namespace

SongRecorder::SongRecorder(pc::Machine& machine, int rate_hz, FrameSink sink,
                           int64_t pump_interval_us)
    : machine_(machine),
      card_(machine, rate_hz),
      sink_(std::move(sink)),
      buffer_(kChunkFrames),
      pump_interval_us_(pump_interval_us) {
    pump_ = machine_.add_time_listener(this);
    music_calls_ = machine_.add_observer(this);
}

SongRecorder::~SongRecorder() = default;

void SongRecorder::finish() {
    pump_to(machine_.clock().now_us());
    recording_ = false;
}

void SongRecorder::run_due(int64_t now_us) {
    pump_to(now_us);
    next_due_us_ = now_us + pump_interval_us_;
}

// The wrapper reports each call before making it: the card is brought up to the call's
// moment first, so the call's register writes fall on that moment's frame.
void SongRecorder::on_event(pc::EventReport report) {
    using pc::ShowEvent;
    switch (report.event) {
        case ShowEvent::kMusicStart:
        case ShowEvent::kMusicFadeOut:
        case ShowEvent::kMusicStop:
        case ShowEvent::kMusicFree:
            pump_to(machine_.clock().now_us());
            break;
        default:
            return;
    }
    if (report.event == ShowEvent::kMusicStart) recording_ = true;
    if (report.event == ShowEvent::kMusicStop) recording_ = false;
}

void SongRecorder::pump_to(int64_t now_us) {
    const int64_t target = now_us * card_.output_rate_hz() / 1'000'000;
    while (card_.frames_rendered() < target) {
        const int frames = int(std::min<int64_t>(kChunkFrames, target - card_.frames_rendered()));
        card_.render(buffer_.data(), frames);
        if (recording_) {
            sink_(buffer_.data(), frames);
            frames_recorded_ += frames;
        }
    }
}

}  // namespace audio

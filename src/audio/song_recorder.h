#pragma once
// The song as it sounds in the show, on the virtual clock: an AdLib card pumped to the
// machine's current time whenever time moves, so every tick and every register write
// lands on its exact frame. Frames from MusicStart to MusicStop go to the sink.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "pc/machine.h"
#include "pc/sound_card.h"

namespace audio {

class SongRecorder final : public pc::TimeListener, public pc::ShowObserver {
  public:
    using FrameSink = std::function<void(const int16_t* mono, int frames)>;

    // The card is brought up to the clock every pump_interval_us while the show waits (and
    // at each music call); a live page hands each pump's samples on as one block.
    static constexpr int64_t kPumpIntervalUs = 10'000;
    SongRecorder(pc::Machine& machine, int rate_hz, FrameSink sink,
                 int64_t pump_interval_us = kPumpIntervalUs);
    ~SongRecorder() override;
    SongRecorder(const SongRecorder&) = delete;
    SongRecorder& operator=(const SongRecorder&) = delete;

    // Brings the card up to now and ends the recording, if MusicStop never came (the
    // run-time error path stops the song on its own).
    void finish();

    int rate_hz() const { return card_.output_rate_hz(); }
    int64_t frames_recorded() const { return frames_recorded_; }

    int64_t next_due_us() const override { return next_due_us_; }
    void run_due(int64_t now_us) override;
    void on_event(pc::EventReport report) override;

  private:
    void pump_to(int64_t now_us);

    pc::Machine& machine_;
    pc::SoundCard card_;
    FrameSink sink_;
    std::vector<int16_t> buffer_;
    int64_t pump_interval_us_;
    int64_t next_due_us_ = 0;
    bool recording_ = false;
    int64_t frames_recorded_ = 0;
    pc::Subscription pump_, music_calls_;
};

}  // namespace audio

#pragma once
// The song of a recording: rendered on the virtual clock into a WAV, either the one
// asked for with --audio or a hidden one beside the video that only serves as its sound
// track and is removed afterwards. Knows when the song started, so the video can place
// it at the same moment.

#include <cstdint>
#include <optional>
#include <string>

#include "frontend/audio/song_recorder.h"
#include "frontend/audio/wav_writer.h"
#include "frontend/record/staged_output.h"
#include "pc/machine.h"

namespace frontend {

inline constexpr int kSongRateHz = 48'000;

class SongTrack final : public pc::ShowObserver {
  public:
    // `audio_path` empty: a hidden WAV beside `video_path`. Throws RecordError.
    SongTrack(pc::Machine& machine, const std::string& audio_path, const std::string& video_path);
    ~SongTrack() override;
    SongTrack(const SongTrack&) = delete;
    SongTrack& operator=(const SongTrack&) = delete;

    // After the show: the last samples, and the WAV complete under its name.
    void finish();  // throws RecordError
    const std::string& wav_path() const { return wav_path_; }
    // Virtual time of MusicStart, where the WAV's first sample belongs; 0 if it never came.
    int64_t start_us() const { return start_us_; }
    // The same moment as a sample number of the song's rate.
    int64_t start_sample() const { return start_us_ * kSongRateHz / 1'000'000; }

    void on_event(std::string_view event) override;

  private:
    pc::Machine& machine_;
    std::optional<StagedFile> hidden_wav_;
    std::string wav_path_;
    WavWriter wav_;
    std::optional<SongRecorder> recorder_;
    int64_t start_us_ = 0;
};

}  // namespace frontend

#pragma once
// The song of a recording, rendered on the virtual clock from MusicStart to MusicStop:
// into the WAV asked for with --audio, and as the video's sound track, placed at the
// moment MusicStart came.

#include <cstdint>
#include <optional>
#include <string>

#include "audio/song_recorder.h"
#include "audio/wav_writer.h"
#include "pc/machine.h"
#include "record/recording_output.h"
#include "record/video/video_file_sink.h"

namespace record {

class SongTrack final : public RecordingOutput, public pc::ShowObserver {
  public:
    // `audio_path` empty: no WAV; `video` null: no sound track. Throws RecordError.
    SongTrack(pc::Machine& machine, const std::string& audio_path, VideoFileSink* video);
    ~SongTrack() override;

    // After the show: the last samples, and the WAV complete under its name.
    void finish(int64_t end_us) override;

    void on_event(pc::EventReport report) override;

  private:
    void take(const int16_t* mono, int count);

    pc::Machine& machine_;
    VideoFileSink* video_;
    pc::Subscription music_start_;
    std::optional<audio::WavWriter> wav_;
    std::optional<audio::SongRecorder> recorder_;
    int64_t next_sample_ = 0;  // at the video's sound rate, from the show's start
};

}  // namespace record

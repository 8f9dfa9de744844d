/*
 * Streams the machine's song into a WAV from construction to finish, and notes the clock when the
 * song begins.
 */
#include "frontend/record/song_track.h"

#include "frontend/record/record_error.h"

namespace frontend {

SongTrack::SongTrack(pc::Machine& machine, const std::string& audio_path,
                     const std::string& video_path)
    : machine_(machine) {
    if (audio_path.empty()) {
        // Never committed, so its destructor removes the name. The finished WAV is renamed over
        // that name and can be read there only while this object lives.
        hidden_wav_.emplace(video_path + ".wav");
        wav_path_ = hidden_wav_->temp_path();
    } else {
        wav_path_ = audio_path;
    }
    std::string error;
    if (!wav_.Open(wav_path_, kSongRateHz, 1, error)) throw RecordError(error);
    recorder_.emplace(machine_, kSongRateHz,
                      [this](const int16_t* mono, int frames) { wav_.Append(mono, frames); });
    machine_.add_observer(this);
}

SongTrack::~SongTrack() {
    machine_.remove_observer(this);
}

void SongTrack::on_event(std::string_view event) {
    if (event == "music start") start_us_ = machine_.clock().now_us();
}

void SongTrack::finish() {
    recorder_->Finish();
    std::string error;
    if (!wav_.Commit(error)) throw RecordError(error);
}

}  // namespace frontend

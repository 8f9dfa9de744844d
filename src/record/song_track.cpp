#include "record/song_track.h"

#include "record/record_error.h"

namespace record {

SongTrack::SongTrack(pc::Machine& machine, const std::string& audio_path, VideoFileSink* video)
    : RecordingOutput(machine), machine_(machine), video_(video) {
    if (!audio_path.empty()) {
        wav_.emplace(audio_path, kVideoSoundRateHz, 1);
    }
    // Observing first: the song's start is known before its first samples arrive.
    music_start_ = machine_.add_observer(this);
    recorder_.emplace(machine_, kVideoSoundRateHz,
                      [this](const int16_t* mono, int count) { take(mono, count); });
}

SongTrack::~SongTrack() = default;

// The recorder renders the card from the show's start and passes on the samples from
// MusicStart's own sample on: the same rule places them in the video.
void SongTrack::on_event(pc::EventReport report) {
    if (report.event == pc::ShowEvent::kMusicStart)
        next_sample_ = machine_.clock().now_us() * kVideoSoundRateHz / 1'000'000;
}

void SongTrack::take(const int16_t* mono, int count) {
    if (wav_ && !failed()) {
        wav_->append(mono, count);
        // Committing a failed file only drops it and gives its reason.
        if (wav_->failed()) {
            try {
                wav_->commit();
            } catch (const RecordError& failure) {
                stop_show(failure.what());
            }
        }
    }
    if (video_) video_->append_sound(next_sample_, mono, count);
    next_sample_ += count;
}

void SongTrack::finish(int64_t) {
    recorder_->finish();
    if (failed()) throw RecordError(error());
    if (wav_) wav_->commit();
}

}  // namespace record

#include "record/song_track.h"

namespace frontend {

SongTrack::SongTrack(pc::Machine& machine, const std::string& audio_path, VideoFileSink* video)
    : machine_(machine), video_(video) {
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
    if (wav_) wav_->append(mono, count);
    if (video_) video_->append_sound(next_sample_, mono, count);
    next_sample_ += count;
}

void SongTrack::finish() {
    recorder_->finish();
    if (wav_) wav_->commit();
}

}  // namespace frontend

#include "record/frame_recorder.h"

#include "record/record_error.h"

namespace frontend {

FrameRecorder::FrameRecorder(pc::Machine& machine, const RecordOptions& options,
                             std::FILE* progress_out, InterruptCheck interrupted)
    : machine_(machine) {
    if (!options.records_frames()) return;
    std::vector<FrameSink*> sinks;
    FrameSink* gif = nullptr;
    int gif_fps = options.fps;
    if (!options.frames_dir.empty()) {
        frames_ = std::make_unique<PngFramesSink>(options.frames_dir, options.square);
        sinks.push_back(frames_.get());
    }
    if (IsApngPath(options.video_path)) {
        apng_ = std::make_unique<ApngFileSink>(options.video_path, options.fps, options.square);
        sinks.push_back(apng_.get());
    } else if (VideoFormatForPath(options.video_path) == VideoFormat::Gif) {
        gif_fps = VideoFpsKept(VideoFormat::Gif, options.fps);
        gif_ = std::make_unique<GifFileSink>(options.video_path, gif_fps);
        gif = gif_.get();
    } else if (!options.video_path.empty()) {
        video_wants_song_ = CarriesSound(*VideoFormatForPath(options.video_path));
        video_ = std::make_unique<VideoFileSink>(options.video_path, options.fps, video_wants_song_,
                                                 options.square, std::move(interrupted));
        sinks.push_back(video_.get());
    }
    FrameSampler::Progress progress;
    if (progress_out) {
        progress_.emplace(progress_out, kExpectedShowLengthUs);
        progress = [this](int64_t virtual_us) { progress_->update(virtual_us); };
    }
    if (gif && gif_fps == options.fps) sinks.push_back(gif);
    // The progress bar follows one sampler: the first.
    if (!sinks.empty())
        samplers_.push_back(
            std::make_unique<FrameSampler>(machine, options.fps, std::move(sinks), progress));
    if (gif && gif_fps != options.fps)
        samplers_.push_back(std::make_unique<FrameSampler>(
            machine, gif_fps, std::vector<FrameSink*>{gif},
            samplers_.empty() ? progress : FrameSampler::Progress{}));
    exit_ = machine_.add_observer(this);
}

FrameRecorder::~FrameRecorder() = default;

void FrameRecorder::on_exit(int) {
    if (progress_) progress_->clear();
}

const FrameSampler* FrameRecorder::failed_sampler() const {
    for (const auto& sampler : samplers_)
        if (sampler->failed()) return sampler.get();
    return nullptr;
}

void FrameRecorder::finish(int64_t end_us) {
    for (const auto& sampler : samplers_) sampler->catch_up(end_us);
    if (progress_) progress_->clear();
    if (failed()) throw RecordError(error());
    if (frames_) frames_->finish();
    if (video_) video_->finish();
    if (apng_) apng_->finish();
    if (gif_) gif_->finish();
}

}  // namespace frontend

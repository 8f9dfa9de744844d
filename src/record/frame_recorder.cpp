/*
 * Sets up the picture outputs that the options ask for and feeds them from samplers on the
 * machine's clock. Outputs at the requested rate share one sampler, while a GIF that cannot keep
 * that rate gets a second one of its own. A sampler's failure stops the show; finish() then throws
 * it, or else lets the samplers catch up to the end and completes each output in turn. The
 * progress line is cleared on each way out of finish(), so no message lands on it.
 */
#include "record/frame_recorder.h"

#include "process/program_info.h"
#include "record/record_error.h"

namespace record {

std::string FpsNotice(const RecordOptions& options) {
    const auto format = FormatForPath<VideoFormat>(options.video_path);
    // Silent unless the rate was asked for: a default that gets lowered is not worth a notice.
    if (!format || !options.fps_given) return {};
    const int kept = VideoFpsKept(*format, options.fps);
    if (kept == options.fps) return {};
    return options.video_path + ": a GIF holds at most " + std::to_string(kept) +
           " frames a second; it is made at " + std::to_string(kept) + " fps";
}

FrameRecorder::FrameRecorder(pc::Machine& machine, const RecordOptions& options,
                             std::FILE* progress_out, InterruptCheck interrupted)
    : RecordingOutput(machine), machine_(machine) {
    // With nothing to record there are no samplers, sinks or observer, and finish() has only a
    // failure to look for.
    if (!options.records_frames()) return;
    std::vector<FrameSink*> sinks;
    FrameSink* gif = nullptr;
    int gif_fps = options.fps;
    if (!options.frames_dir.empty()) {
        frames_ = std::make_unique<PngFramesSink>(options.frames_dir, options.square);
        sinks.push_back(frames_.get());
    }
    const auto video_format = FormatForPath<VideoFormat>(options.video_path);
    if (video_format == VideoFormat::Apng) {
        apng_ = std::make_unique<ApngFileSink>(options.video_path, options.fps, options.square);
        sinks.push_back(apng_.get());
    } else if (video_format == VideoFormat::Gif) {
        gif_fps = VideoFpsKept(VideoFormat::Gif, options.fps);
        gif_ = std::make_unique<GifFileSink>(options.video_path, gif_fps);
        // Held apart from `sinks` until its rate is compared with the requested one below.
        gif = gif_.get();
    } else if (video_format) {
        video_wants_song_ = CarriesSound(*video_format);
        // The waits for ffmpeg look for a signal now and then: the finishing line's clock
        // moves on as they do.
        InterruptCheck check = [this, interrupted = std::move(interrupted)] {
            // `progress_` is filled in only further down, so it is tested at each call and not
            // when the check is made.
            if (progress_) progress_->tick();
            return interrupted && interrupted();
        };
        video_ = std::make_unique<VideoFileSink>(options.video_path, options.fps, video_wants_song_,
                                                 options.square, std::move(check));
        video_name_ = process::PrintableText(options.video_path);
        sinks.push_back(video_.get());
    }
    FrameSampler::Progress progress;
    if (progress_out) {
        progress_.emplace(progress_out, kExpectedShowLengthUs);
        progress = [this](int64_t virtual_us) { progress_->update(virtual_us); };
    }
    // At the same rate the GIF joins the other sinks and no second sampler is made.
    if (gif && gif_fps == options.fps) sinks.push_back(gif);
    const FrameSampler::Failure on_failure = [this](const std::string& error) { stop_show(error); };
    // The progress bar follows one sampler: the first.
    if (!sinks.empty())
        samplers_.push_back(std::make_unique<FrameSampler>(machine, options.fps, std::move(sinks),
                                                           on_failure, progress));
    // Asked for 60 frames a second with 50 kept, PNG frames are sampled at 60 and the GIF here at
    // 50. With the GIF alone there is no first sampler, so this one drives the progress bar.
    if (gif && gif_fps != options.fps)
        samplers_.push_back(std::make_unique<FrameSampler>(
            machine, gif_fps, std::vector<FrameSink*>{gif}, on_failure,
            samplers_.empty() ? progress : FrameSampler::Progress{}));
    exit_ = machine_.add_observer(this);
}

FrameRecorder::~FrameRecorder() = default;

void FrameRecorder::on_exit(int) {
    if (progress_) progress_->clear();
}

void FrameRecorder::finish(int64_t end_us) {
    // Comes before the check for failure, as catching up can still hand frames to the sinks and
    // fail through `on_failure`.
    for (const auto& sampler : samplers_) sampler->catch_up(end_us);
    if (failed()) {
        if (progress_) progress_->clear();
        throw RecordError(error());
    }
    // The first output that fails ends the sequence, and those after it are left unfinished.
    try {
        if (frames_) frames_->finish();
        // ffmpeg's encoders catch up and the sound is joined: seconds, for big pictures.
        if (video_ && progress_) progress_->begin_step(video_name_);
        if (video_) video_->finish();
        if (apng_) apng_->finish();
        if (gif_) gif_->finish();
    } catch (const RecordError&) {
        if (progress_) progress_->clear();
        throw;
    }
    if (progress_) progress_->clear();
}

}  // namespace record

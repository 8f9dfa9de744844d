#pragma once
// The picture outputs of one recording (--frames, --video), fed by one frame sampler,
// with a progress bar on a terminal. Each output appears under its name only once it is
// complete; destroyed unfinished, it leaves nothing behind.

#include <cstdio>
#include <memory>
#include <optional>

#include "pc/machine.h"
#include "record/apng_file_sink.h"
#include "record/frame_sampler.h"
#include "record/gif_file_sink.h"
#include "record/png_frames_sink.h"
#include "record/progress_bar.h"
#include "record/record_options.h"
#include "record/video_file_sink.h"

namespace frontend {

// The show's length on the virtual clock (74.04 s on a plain PC), for the progress bar's
// estimate; the bar holds below 100% until the show has really ended.
inline constexpr int64_t kExpectedShowLengthUs = 74'043'000;

class FrameRecorder final : public pc::ShowObserver {
  public:
    // Opens every output asked for; throws RecordError when one cannot be made.
    // `progress_out`: where the progress bar goes, or null for none; `interrupted`: for the
    // waits for ffmpeg once the show is over.
    FrameRecorder(pc::Machine& machine, const RecordOptions& options, std::FILE* progress_out,
                  InterruptCheck interrupted = {});
    ~FrameRecorder() override;
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // A sink failed during the show (which was then ended); its one-line reason.
    bool failed() const { return failed_sampler() != nullptr; }
    const std::string& error() const { return failed_sampler()->error(); }

    // The video, when it wants the song as its sound track.
    VideoFileSink* video_wanting_song() const { return video_wants_song_ ? video_.get() : nullptr; }
    // After the show ended at end_us: the last frames, then each output completed.
    void finish(int64_t end_us);  // throws RecordError

    // However the show ends, the bar goes before anything else is printed.
    void on_exit(int code) override;

  private:
    const FrameSampler* failed_sampler() const;

    pc::Machine& machine_;
    std::unique_ptr<PngFramesSink> frames_;
    std::unique_ptr<VideoFileSink> video_;
    std::unique_ptr<ApngFileSink> apng_;
    std::unique_ptr<GifFileSink> gif_;
    std::optional<ProgressBar> progress_;
    // One per frame rate: a GIF is sampled at its own.
    std::vector<std::unique_ptr<FrameSampler>> samplers_;
    bool video_wants_song_ = false;
    pc::Subscription exit_;
};

}  // namespace frontend

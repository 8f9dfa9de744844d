#pragma once
// The picture outputs of one recording (--frames, --video), fed by one frame sampler,
// with a progress bar on a terminal, and after the show a line for the wait while ffmpeg
// completes a video. Each output appears under its name only once it is
// complete; destroyed unfinished, it leaves nothing behind.

#include <cstdio>
#include <memory>
#include <optional>

#include "pc/machine.h"
#include "record/frame_sampler.h"
#include "record/image/png_frames_sink.h"
#include "record/progress_bar.h"
#include "record/record_options.h"
#include "record/recording_output.h"
#include "record/video/apng_file_sink.h"
#include "record/video/gif_file_sink.h"
#include "record/video/video_file_sink.h"

namespace record {

// The show's length on the virtual clock (74.04 s on a plain PC), for the progress bar's
// estimate; the bar holds below 100% until the show has really ended.
inline constexpr int64_t kExpectedShowLengthUs = 74'043'000;

// The line to say when the video cannot have the frame rate --fps asked for; empty when
// it can, or when no rate was asked (a GIF then takes its most, quietly).
std::string FpsNotice(const RecordOptions& options);

class FrameRecorder final : public RecordingOutput, public pc::ShowObserver {
  public:
    // Opens every output asked for; throws RecordError when one cannot be made.
    // `progress_out`: where the progress bar goes, or null for none; `interrupted`: for the
    // waits for ffmpeg once the show is over.
    FrameRecorder(pc::Machine& machine, const RecordOptions& options, std::FILE* progress_out,
                  InterruptCheck interrupted = {});
    ~FrameRecorder() override;

    // The video, when it wants the song as its sound track.
    VideoFileSink* video_wanting_song() const { return video_wants_song_ ? video_.get() : nullptr; }
    // After the show ended at end_us: the last frames, then each output completed.
    void finish(int64_t end_us) override;

    // However the show ends, the bar goes before anything else is printed.
    void on_exit(int code) override;

  private:
    pc::Machine& machine_;
    // Before the outputs, whose waits for ffmpeg draw it, so that it outlives them.
    std::optional<ProgressBar> progress_;
    std::unique_ptr<PngFramesSink> frames_;
    std::unique_ptr<VideoFileSink> video_;
    std::unique_ptr<ApngFileSink> apng_;
    std::unique_ptr<GifFileSink> gif_;
    // One per frame rate: a GIF is sampled at its own.
    std::vector<std::unique_ptr<FrameSampler>> samplers_;
    bool video_wants_song_ = false;
    std::string video_name_;  // as the finishing line shows it
    pc::Subscription exit_;
};

}  // namespace record

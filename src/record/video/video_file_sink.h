#pragma once
// --video FILE.mp4 or .webm: the frames encoded by ffmpeg, fed raw through a pipe. .mp4
// is H.264 with AAC, .webm VP9 with Opus, both sent as yuv420p made here from the
// 16-colour palette, so ffmpeg converts nothing; each distinct picture crosses the pipe
// once, with its time and length (record/video/raw_video_stream.h). The pixels' 20:27 shape is
// stored as the sample aspect ratio, so players show 4:3. The sound goes to a second
// ffmpeg as the show makes it, in parallel; both streams are joined, unchanged, at the
// end. (A GIF is made here, without ffmpeg: record/video/gif_file_sink.h.)

#include <optional>
#include <string>
#include <vector>

#include "process/staged_output.h"
#include "record/frame_sink.h"
#include "record/image/square_scaler.h"
#include "record/output_format.h"
#include "record/video/ffmpeg_feed.h"

namespace record {

inline constexpr int kVideoSoundRateHz = 48'000;

bool CarriesSound(VideoFormat format);
// The frame rate the file gets when `fps` is asked: a GIF holds at most 50.
int VideoFpsKept(VideoFormat format, int fps);

// A path as ffmpeg must be given it to take it as a file whatever it holds ("pipe:",
// "12:30/a.mp4" would be read as protocols).
std::string FfmpegFilePath(const std::string& path);

// ffmpeg arguments (an .mp4 or .webm): raw frames on standard input as a Matroska stream,
// made a stream at `fps`, shown at 4:3 (720x400 or the square pixels of 1440x1080).
std::vector<std::string> VideoEncodeArgs(VideoFormat format, int fps, const std::string& output);
// ffmpeg arguments: mono 16-bit samples at kVideoSoundRateHz on standard input to `output`.
std::vector<std::string> SoundEncodeArgs(VideoFormat format, const std::string& output);
// ffmpeg arguments: the encoded picture and sound joined as they are, `duration_s` long.
std::vector<std::string> JoinArgs(VideoFormat format, const std::string& video,
                                  const std::string& sound, const std::string& duration_s,
                                  const std::string& output);
// Frames over fps as an exact decimal text: 6001 frames at 70 fps = "85.728571".
std::string DurationText(int64_t frames, int fps);

class VideoFileSink final : public FrameSink {
  public:
    // `with_sound`: append_sound feeds the sound track; `square`: 1440x1080 with square
    // pixels. Throws RecordError.
    VideoFileSink(const std::string& path, int fps, bool with_sound, bool square = false,
                  InterruptCheck interrupted = {});
    void write_frame(int64_t number, const picture::ScreenImage& image, bool changed) override;
    // Samples from position `first_sample` on (the time before it stays silent). Never
    // throws: a failure is kept and reported by the next write_frame or finish.
    void append_sound(int64_t first_sample, const int16_t* mono, int count);
    void finish() override;

  private:
    void send_pending();
    void write_silence_to(int64_t sample);
    void send_sound();
    [[noreturn]] void fail(const std::string& message);

    VideoFormat format_;
    int fps_;
    bool with_sound_;
    bool square_;
    InterruptCheck interrupted_;
    SquareScaler scaler_;
    std::vector<uint8_t> rgb_;
    process::StagedOutput output_;
    std::optional<process::StagedOutput::Scratch> picture_;
    std::optional<process::StagedOutput::Scratch> sound_;
    std::optional<FfmpegFeed> picture_encoder_;
    std::optional<FfmpegFeed> sound_encoder_;
    size_t picture_bytes_;
    std::vector<uint8_t> raw_;   // the picture not yet sent, as ffmpeg reads it
    int64_t pending_first_ = 0;  // the first frame that shows it
    int64_t frames_ = 0;
    std::vector<int16_t> sound_batch_;  // not yet sent
    int64_t sound_samples_ = 0;         // made so far, sent or not
    std::string sound_error_;
};

}  // namespace record

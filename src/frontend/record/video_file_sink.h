#pragma once
// --video FILE: the frames encoded by ffmpeg, fed raw through a pipe. .mp4 is H.264 in
// yuv420p with AAC, .webm VP9 with Opus. The pixels' 20:27 shape is stored as the sample
// aspect ratio, so players show 4:3. A GIF has no pixel shape that browsers honour, so
// its 400 rows are repeated by nearest neighbour to 540 and sent with the frame's own 16
// colours (pal8), which keeps every colour exact and needs no palette search. With a
// sound track, a second ffmpeg pass adds it, padded or cut to the video's length.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/record/ffmpeg_process.h"
#include "frontend/record/frame_sink.h"
#include "frontend/record/staged_output.h"

namespace frontend {

enum class VideoFormat { Mp4, WebM, Gif };

// By the file name's ending; none for anything else.
std::optional<VideoFormat> VideoFormatForPath(std::string_view path);
bool CarriesSound(VideoFormat format);

// ffmpeg arguments: raw 720x400 rgb24 frames at `fps` on standard input to `output`.
std::vector<std::string> VideoEncodeArgs(VideoFormat format, int fps, const std::string& output);
// ffmpeg arguments: `video` with `wav` as its sound track, starting `delay_samples` into
// the video, padded or cut to `duration_s`, to `output`.
std::vector<std::string> SoundTrackArgs(VideoFormat format, const std::string& video,
                                        const std::string& wav, int64_t delay_samples,
                                        const std::string& duration_s, const std::string& output);
inline constexpr int kGifHeightPx = 540;
inline constexpr int kGifPal8FrameBytes = kScreenWidthPx * kGifHeightPx + 256 * 4;
// A frame as a 720x540 pal8 picture with its palette after the pixels.
void ToGifPal8(const ScreenImage& image, uint8_t* out);

// Frames over fps as an exact decimal text: 6001 frames at 70 fps = "85.728571".
std::string DurationText(int64_t frames, int fps);

class VideoFileSink final : public FrameSink {
  public:
    // `with_sound`: set_sound_track comes before finish (ignored for a GIF).
    VideoFileSink(const std::string& path, int fps, bool with_sound);
    void write_frame(int64_t number, const ScreenImage& image) override;
    // A complete WAV, whose first sample belongs `delay_samples` into the video.
    void set_sound_track(std::string wav_path, int64_t delay_samples);
    void finish() override;

  private:
    VideoFormat format_;
    int fps_;
    bool with_sound_;
    std::string sound_wav_path_;
    int64_t sound_delay_samples_ = 0;
    StagedFile output_;
    std::optional<StagedFile> silent_video_;
    std::optional<FfmpegProcess> encoder_;
    std::vector<uint8_t> raw_;  // one frame as ffmpeg reads it
    int64_t frames_ = 0;
};

}  // namespace frontend

#include "record/video/video_file_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "picture/vga_timing.h"
#include "record/record_error.h"
#include "record/video/raw_video_stream.h"
#include "record/video/webm_display_size.h"
#include "record/video/yuv420.h"

namespace record {

namespace {

// Shown at 4:3, so 720x400 pixels are each 20 wide for 27 high. Set as an output option,
// not a filter: ffmpeg honours each picture's duration only in a stream without filters.
constexpr const char* kDisplayAspect = "4:3";
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;
// GIF delays are whole hundredths of a second and browsers slow down anything under two,
// so a GIF is resampled to at most 50 frames a second.
constexpr int kGifMaxFps = 50;
// Frames waiting for a busy encoder while the show goes on: about a second of video.
constexpr size_t kPictureQueueBytes = 64 << 20;
constexpr size_t kSoundQueueBytes = 4 << 20;
// Sound goes to its ffmpeg in pieces of about eight seconds, not one per pump of the card:
// woken for a third of a second of sound at a time beside the picture's encoder, the sound
// encoder took a third more CPU than on the whole stream alone; woken for eight, the same.
constexpr size_t kSoundBatchSamples = 8 * kVideoSoundRateHz;

const char* MuxerName(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return "mp4";
        case VideoFormat::WebM:
            return "webm";
        case VideoFormat::Gif:
        case VideoFormat::Apng:  // neither goes through ffmpeg
            break;
    }
    return "";
}

std::vector<std::string> QuietFfmpeg() {
    return {"-hide_banner", "-nostdin", "-loglevel", "error"};
}

void Append(std::vector<std::string>& args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
}

VideoFormat RequireFormat(const std::string& path) {
    const auto format = FormatForPath<VideoFormat>(path);
    if (format != VideoFormat::Mp4 && format != VideoFormat::WebM)
        throw RecordError(path + ": a video through ffmpeg must end in .mp4 or .webm");
    return *format;
}

}  // namespace

bool CarriesSound(VideoFormat format) {
    return format != VideoFormat::Gif;
}

int VideoFpsKept(VideoFormat format, int fps) {
    return format == VideoFormat::Gif ? std::min(fps, kGifMaxFps) : fps;
}

std::string FfmpegFilePath(const std::string& path) {
    return "file:" + path;
}

std::vector<std::string> VideoEncodeArgs(VideoFormat format, int fps, const std::string& output) {
    std::vector<std::string> args = QuietFfmpeg();
    // Each picture once, with its time and length; repeated to the frame rate here.
    Append(args, {"-f", "matroska", "-i", "pipe:0", "-fps_mode", "cfr", "-r", std::to_string(fps)});
    // The studio-range BT.601 colours ToYuv420p makes, said so in the stream.
    const std::initializer_list<std::string> bt601 = {
        "-color_range",     "tv",        "-colorspace", "smpte170m",
        "-color_primaries", "smpte170m", "-color_trc",  "smpte170m"};
    if (format == VideoFormat::WebM) {
        Append(args, {"-aspect", kDisplayAspect, "-c:v", "libvpx-vp9", "-deadline", "realtime",
                      "-cpu-used", "8", "-row-mt", "1", "-crf", "30", "-b:v", "0"});
    } else {
        Append(args, {"-aspect", kDisplayAspect, "-c:v", "libx264", "-preset", "veryfast", "-tune",
                      "animation", "-crf", "18"});
    }
    Append(args, bt601);
    // Joined with the sound afterwards; until then a plain Matroska file.
    Append(args, {"-f", "matroska", "-y", FfmpegFilePath(output)});
    return args;
}

std::vector<std::string> SoundEncodeArgs(VideoFormat format, const std::string& output) {
    std::vector<std::string> args = QuietFfmpeg();
    Append(args,
           {"-f", "s16le", "-ar", std::to_string(kVideoSoundRateHz), "-ac", "1", "-i", "pipe:0"});
    // In the final file's own container, which keeps the encoder's start-up delay, so
    // the sound stays on its sample when joined.
    if (format == VideoFormat::WebM) {
        Append(args, {"-c:a", "libopus", "-b:a", "128k", "-f", "webm"});
    } else {
        Append(args, {"-c:a", "aac", "-b:a", "128k", "-f", "mp4"});
    }
    Append(args, {"-y", FfmpegFilePath(output)});
    return args;
}

std::vector<std::string> JoinArgs(VideoFormat format, const std::string& video,
                                  const std::string& sound, const std::string& duration_s,
                                  const std::string& output) {
    std::vector<std::string> args = QuietFfmpeg();
    Append(args, {"-i", FfmpegFilePath(video)});
    if (!sound.empty()) Append(args, {"-i", FfmpegFilePath(sound)});
    Append(args, {"-map", "0:v:0"});
    if (!sound.empty()) Append(args, {"-map", "1:a:0"});
    Append(args, {"-c", "copy", "-t", duration_s});
    if (format == VideoFormat::Mp4) Append(args, {"-movflags", "+faststart"});
    Append(args, {"-f", MuxerName(format), "-y", FfmpegFilePath(output)});
    return args;
}

std::string DurationText(int64_t frames, int fps) {
    const int64_t micros = (frames * 1'000'000 + fps / 2) / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

// ffmpeg may exit 0 having written nothing: the finished file must at least start as its
// container does (an mp4 with its ftyp box, put first by faststart; a WebM with EBML).
bool LooksLike(VideoFormat format, const std::string& path) {
    uint8_t start[8] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const size_t got = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    if (got < sizeof start) return false;
    if (format == VideoFormat::WebM)
        return start[0] == 0x1A && start[1] == 0x45 && start[2] == 0xDF && start[3] == 0xA3;
    return std::memcmp(start + 4, "ftyp", 4) == 0;
}

VideoFileSink::VideoFileSink(const std::string& path, int fps, bool with_sound, bool square,
                             InterruptCheck interrupted)
    : format_(RequireFormat(path)),
      fps_(fps),
      with_sound_(with_sound),
      square_(square),
      interrupted_(std::move(interrupted)),
      output_(path, process::StagedOutput::Content::kWholeFile),
      picture_bytes_(square_ ? size_t(kSquareWidthPx) * kSquareHeightPx * 3 / 2
                             : kYuv420FrameBytes) {
    try {
        picture_.emplace(output_.scratch_directory(), "velvet1-picture");
        picture_encoder_.emplace(VideoEncodeArgs(format_, fps_, picture_->path()),
                                 kPictureQueueBytes, interrupted_);
        const std::vector<uint8_t> header =
            square_ ? RawVideoStreamHeader(kSquareWidthPx, kSquareHeightPx)
                    : RawVideoStreamHeader(picture::kScreenWidthPx, picture::kScreenHeightPx);
        picture_encoder_->write(header.data(), header.size());
        if (with_sound_) {
            sound_.emplace(output_.scratch_directory(), "velvet1-sound");
            sound_encoder_.emplace(SoundEncodeArgs(format_, sound_->path()), kSoundQueueBytes,
                                   interrupted_);
        }
    } catch (const RecordError& error) {
        fail(error.what());
    }
}

void VideoFileSink::fail(const std::string& message) {
    throw RecordError(output_.name() + ": " + message);
}

void VideoFileSink::write_frame(int64_t, const picture::ScreenImage& image, bool changed) {
    if (!sound_error_.empty()) fail(sound_error_);
    // A repeat only lengthens the picture before it; a new one sends that one on.
    if (frames_ > 0 && !changed) {
        ++frames_;
        return;
    }
    if (frames_ > 0) send_pending();
    raw_ = picture_encoder_->buffer(picture_bytes_);
    if (square_) {
        scaler_.scale(image, rgb_);
        Rgb24ToYuv420p(rgb_.data(), kSquareWidthPx, kSquareHeightPx, raw_.data());
    } else {
        ToYuv420p(image, raw_.data());
    }
    pending_first_ = frames_;
    ++frames_;
}

void VideoFileSink::send_pending() {
    const int64_t start_us = picture::RecordFrameTimeUs(pending_first_, fps_);
    try {
        picture_encoder_->write(RawVideoBlockHeader(
            start_us, picture::RecordFrameTimeUs(frames_, fps_) - start_us, picture_bytes_));
        picture_encoder_->write(std::move(raw_));
    } catch (const RecordError& error) {
        fail(error.what());
    }
}

void VideoFileSink::append_sound(int64_t first_sample, const int16_t* mono, int count) {
    if (!sound_encoder_ || !sound_error_.empty()) return;
    try {
        write_silence_to(first_sample);
        sound_batch_.insert(sound_batch_.end(), mono, mono + count);
        sound_samples_ += count;
        if (sound_batch_.size() >= kSoundBatchSamples) send_sound();
    } catch (const RecordError& error) {
        sound_error_ = error.what();
    }
}

void VideoFileSink::write_silence_to(int64_t sample) {
    if (sound_samples_ >= sample) return;
    sound_batch_.resize(sound_batch_.size() + size_t(sample - sound_samples_));
    sound_samples_ = sample;
}

void VideoFileSink::send_sound() {
    const auto* bytes = reinterpret_cast<const uint8_t*>(sound_batch_.data());
    sound_encoder_->write(
        std::vector<uint8_t>(bytes, bytes + sound_batch_.size() * sizeof(int16_t)));
    sound_batch_.clear();
}

void VideoFileSink::finish() {
    if (!sound_error_.empty()) fail(sound_error_);
    if (frames_ > 0) send_pending();
    try {
        picture_encoder_->finish();
        if (sound_encoder_) {
            // Sound for every frame: silence after the song, up to the picture's end.
            write_silence_to((frames_ * kVideoSoundRateHz + fps_ - 1) / fps_);
            send_sound();
            sound_encoder_->finish();
        }
        RunFfmpeg(JoinArgs(format_, picture_->path(), sound_ ? sound_->path() : std::string(),
                           DurationText(frames_, fps_), output_.file_path()),
                  interrupted_);
    } catch (const RecordError& error) {
        fail(error.what());
    }
    if (!LooksLike(format_, output_.file_path()))
        fail(std::string("ffmpeg made no ") + MuxerName(format_) + " file");
    try {
        if (format_ == VideoFormat::WebM)
            SetWebmDisplayAspect(output_.file_path(), kAspectWidth, kAspectHeight);
    } catch (const RecordError& error) {
        fail(error.what());
    }
    // A signal that came during the join: the file is not put under its name.
    if (interrupted_ && interrupted_()) fail("interrupted");
    output_.commit();
}

}  // namespace record

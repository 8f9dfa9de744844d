/*
 * Converts each screen image to raw bytes and pipes them into a running ffmpeg, then puts the
 * result under the requested name. Without sound the encoder writes straight to the staged output.
 * With sound it writes a silent video to a second staged file, and finish runs ffmpeg again to
 * join that with the WAV. The sound track therefore has to be set, and its WAV complete, before
 * finish. Errors on the way leave the staged files to their destructors, so the requested name
 * appears only after success.
 */
#include "frontend/record/video_file_sink.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "frontend/record/record_error.h"

namespace frontend {

namespace {

// Only `text` is lowered, and only for ASCII letters, so `ending` must be given in lower case:
// "CLIP.MP4" matches ".mp4".
bool EndsWith(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        const char c = text[text.size() - ending.size() + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ending[i]) return false;
    }
    return true;
}

// 720x400 shown at 4:3: each pixel is 20 wide for 27 high.
constexpr const char* kSampleAspect = "setsar=20/27";
// GIF delays are whole hundredths of a second and browsers slow down anything under two,
// so a GIF is resampled to at most 50 frames a second.
constexpr int kGifMaxFps = 50;

const char* MuxerName(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return "mp4";
        case VideoFormat::WebM:
            return "webm";
        case VideoFormat::Gif:
            return "gif";
    }
    return "";
}

}  // namespace

std::optional<VideoFormat> VideoFormatForPath(std::string_view path) {
    if (EndsWith(path, ".mp4")) return VideoFormat::Mp4;
    if (EndsWith(path, ".webm")) return VideoFormat::WebM;
    if (EndsWith(path, ".gif")) return VideoFormat::Gif;
    return std::nullopt;
}

bool CarriesSound(VideoFormat format) {
    return format != VideoFormat::Gif;
}

// Options before -i describe the input. Raw video has no header, so the pixel format and size here
// must match the bytes write_frame sends, or ffmpeg would cut the stream into frames at the wrong
// places.
std::vector<std::string> VideoEncodeArgs(VideoFormat format, int fps, const std::string& output) {
    const bool gif = format == VideoFormat::Gif;
    std::vector<std::string> args = {"-hide_banner", "-nostdin",
                                     "-loglevel",    "error",
                                     "-f",           "rawvideo",
                                     "-pix_fmt",     gif ? "pal8" : "rgb24",
                                     "-video_size",  gif ? "720x540" : "720x400",
                                     "-framerate",   std::to_string(fps),
                                     "-i",           "pipe:0"};
    auto add = [&args](std::initializer_list<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
    };
    switch (format) {
        case VideoFormat::Mp4:
            // +faststart moves the index to the front of the file, so playback can begin before
            // all of it has loaded.
            add({"-vf", kSampleAspect, "-c:v", "libx264", "-preset", "veryfast", "-tune",
                 "animation", "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart"});
            break;
        case VideoFormat::WebM:
            // For VP9 a bit rate of 0 makes -crf a pure quality target instead of a limit on
            // quality under a rate.
            add({"-vf", kSampleAspect, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                 "8", "-row-mt", "1", "-crf", "30", "-b:v", "0", "-pix_fmt", "yuv420p"});
            break;
        case VideoFormat::Gif:
            // Lower rates pass unchanged; the default 70 is resampled to 50.
            if (fps > kGifMaxFps) add({"-vf", "fps=" + std::to_string(kGifMaxFps)});
            break;
    }
    // The muxer is named because the output is a temporary name whose ending tells ffmpeg nothing,
    // and -y is needed because that file already exists.
    add({"-f", MuxerName(format), "-y", output});
    return args;
}

void ToGifPal8(const ScreenImage& image, uint8_t* out) {
    for (int y = 0; y < kGifHeightPx; ++y) {
        // Every 27 output rows come from 20 source rows: y = 0 and 1 both read row 0, y = 2 reads
        // row 1, and y = 539 reads row 399.
        const uint8_t* row = &image.pixels[(y * kScreenHeightPx / kGifHeightPx) * kScreenWidthPx];
        out = std::copy(row, row + kScreenWidthPx, out);
    }
    // ffmpeg's pal8 palette: 256 native-endian 0xAARRGGBB words after the pixels.
    std::array<uint32_t, 256> palette{};
    // Pixels are copied as palette indexes, so the 16 entries keep their positions; the other 240
    // stay zero.
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 c = image.palette[i];
        palette[i] = 0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
    }
    // `out` has moved past the 720 * 540 = 388800 pixel bytes, so the 1024 palette bytes land
    // right behind them.
    std::memcpy(out, palette.data(), sizeof palette);
}

std::vector<std::string> SoundTrackArgs(VideoFormat format, const std::string& video,
                                        const std::string& wav, int64_t delay_samples,
                                        const std::string& duration_s, const std::string& output) {
    // The S suffix makes the delay a count of samples, and all=1 applies it to every channel. apad
    // adds silence without end, so -t below is what stops the pass.
    const std::string filter = "adelay=delays=" + std::to_string(delay_samples) + "S:all=1,apad";
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                                     video,          "-i",       wav,         "-map",  "0:v:0",
                                     "-map",         "1:a:0",    "-c:v",      "copy",  "-af",
                                     filter,         "-ar",      "48000",     "-t",    duration_s};
    if (format == VideoFormat::WebM) {
        args.insert(args.end(), {"-c:a", "libopus", "-b:a", "160k"});
    } else {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
    }
    args.insert(args.end(), {"-f", MuxerName(format), "-y", output});
    return args;
}

std::string DurationText(int64_t frames, int fps) {
    // Adding half of fps rounds to the nearest microsecond: 1 frame at 70 gives 1000035 / 70 =
    // 14286, printed as "0.014286". The six-digit padding keeps those leading zeros.
    const int64_t micros = (frames * 1'000'000 + fps / 2) / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

namespace {
VideoFormat RequireFormat(const std::string& path) {
    const auto format = VideoFormatForPath(path);
    if (!format) throw RecordError(path + ": a video file must end in .mp4, .webm or .gif");
    return *format;
}
}  // namespace

namespace {
// Puts the name the user asked for in front, since the work itself is done on temporary names.
[[noreturn]] void ThrowFor(const std::string& path, const RecordError& error) {
    throw RecordError(path + ": " + error.what());
}
}  // namespace

// Members are initialised in declaration order: format_ comes first, so a wrong ending throws
// before any temporary file is made, and with_sound_ and raw_ can rely on it.
VideoFileSink::VideoFileSink(const std::string& path, int fps, bool with_sound)
    : format_(RequireFormat(path)),
      fps_(fps),
      with_sound_(with_sound && CarriesSound(format_)),
      output_(path),
      raw_(format_ == VideoFormat::Gif ? kGifPal8FrameBytes
                                       : kScreenWidthPx * kScreenHeightPx * 3) {
    try {
        if (with_sound_) silent_video_.emplace(path + ".video");
        const std::string& target =
            silent_video_ ? silent_video_->temp_path() : output_.temp_path();
        encoder_.emplace(VideoEncodeArgs(format_, fps_, target));
    } catch (const RecordError& error) {
        ThrowFor(path, error);
    }
}

// The frame number is ignored: ffmpeg places frames by arrival, so they must come in order with
// none left out. The count kept here later sets the length of the sound.
void VideoFileSink::write_frame(int64_t, const ScreenImage& image) {
    if (format_ == VideoFormat::Gif) {
        ToGifPal8(image, raw_.data());
    } else {
        ToRgb24(image, raw_.data());
    }
    try {
        encoder_->write(raw_.data(), raw_.size());
    } catch (const RecordError& error) {
        ThrowFor(output_.final_path(), error);
    }
    ++frames_;
}

void VideoFileSink::set_sound_track(std::string wav_path, int64_t delay_samples) {
    sound_wav_path_ = std::move(wav_path);
    sound_delay_samples_ = delay_samples;
}

void VideoFileSink::finish() {
    try {
        // Must come first, because the silent video is complete only once the encoder has ended.
        encoder_->finish();
        if (silent_video_) {
            if (sound_wav_path_.empty()) throw RecordError("the sound track is missing");
            RunFfmpeg(SoundTrackArgs(format_, silent_video_->temp_path(), sound_wav_path_,
                                     sound_delay_samples_, DurationText(frames_, fps_),
                                     output_.temp_path()));
            silent_video_->discard();
        }
    } catch (const RecordError& error) {
        ThrowFor(output_.final_path(), error);
    }
    // Outside the try block because the commit error already names the final path.
    output_.commit();
}

}  // namespace frontend

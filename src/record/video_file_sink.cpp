/*
 * Pipes raw pictures and mono sound into ffmpeg processes to make a video file. A GIF goes from
 * one encoder straight into the staged output. For MP4 and WebM the picture and the optional sound
 * are encoded side by side into scratch files, and finish() joins them without encoding again.
 * Frames and sound blocks must arrive in playing order, and finish() comes last, because the
 * counts of frames and samples sent so far decide the silence and the final length. A sound error
 * is stored, and the next write_frame or finish throws it.
 */
#include "record/video_file_sink.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "record/record_error.h"
#include "record/yuv420.h"

namespace frontend {

namespace {

// 720x400 shown at 4:3: each pixel is 20 wide for 27 high.
constexpr const char* kSampleAspect = "setsar=20/27";
// 720x540 is already 4:3 with square pixels, so a GIF gets its shape from repeated rows and needs
// no setsar filter.
constexpr int kGifHeightPx = 540;
// GIF delays are whole hundredths of a second and browsers slow down anything under two,
// so a GIF is resampled to at most 50 frames a second.
constexpr int kGifMaxFps = 50;
// Frames waiting for a busy encoder while the show goes on: about a second of video.
constexpr size_t kPictureQueueBytes = 64 << 20;
// At two bytes a sample this holds 2,097,152 samples.
constexpr size_t kSoundQueueBytes = 4 << 20;

const char* MuxerName(VideoFormat format) {
    switch (format) {
        case VideoFormat::Mp4:
            return "mp4";
        case VideoFormat::WebM:
            return "webm";
        case VideoFormat::Gif:
            return "gif";
        case VideoFormat::Apng:  // written by ApngFileSink, never through ffmpeg
            break;
    }
    return "";
}

// The options every ffmpeg command here starts with. Without -nostdin ffmpeg could take bytes of
// standard input as key commands, and the encoders receive their data there.
std::vector<std::string> QuietFfmpeg() {
    return {"-hide_banner", "-nostdin", "-loglevel", "error"};
}

void Append(std::vector<std::string>& args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
}

// Apng is refused along with unknown endings, so the switches on the format below have nothing to
// add for it.
VideoFormat RequireFormat(const std::string& path) {
    const auto format = FormatForPath<VideoFormat>(path);
    if (!format || *format == VideoFormat::Apng)
        throw RecordError(path + ": a video file must end in .mp4, .webm or .gif");
    return *format;
}

}  // namespace

bool CarriesSound(VideoFormat format) {
    return format != VideoFormat::Gif;
}

// 60 becomes 50 for a GIF while 30 stays 30; other formats keep their rate.
int VideoFpsKept(VideoFormat format, int fps) {
    return format == VideoFormat::Gif ? std::min(fps, kGifMaxFps) : fps;
}

int VideoHeightPx(VideoFormat format) {
    return format == VideoFormat::Gif ? kGifHeightPx : kScreenHeightPx;
}

// ffmpeg applies options to the file named next, so the order matters: the description of the raw
// input must stand before -i, and the filters, codec and muxer between -i and the output path.
std::vector<std::string> VideoEncodeArgs(VideoFormat format, int fps, const std::string& output,
                                         bool square) {
    const bool gif = format == VideoFormat::Gif;
    // A GIF has its own 720x540 picture, so the square request is dropped for it, as the
    // constructor also does.
    square = square && !gif;
    const std::string size =
        square ? std::to_string(kSquareWidthPx) + "x" + std::to_string(kSquareHeightPx)
               : "720x" + std::to_string(VideoHeightPx(format));
    // 720*20 to 400*27 is 14400 to 10800, which is 4:3.
    const char* aspect = square ? "setsar=1" : kSampleAspect;
    std::vector<std::string> args = QuietFfmpeg();
    Append(args, {"-f", "rawvideo", "-pix_fmt", gif ? "pal8" : "yuv420p", "-video_size", size,
                  "-framerate", std::to_string(fps), "-i", "pipe:0"});
    // The studio-range BT.601 colours ToYuv420p makes, said so in the stream.
    const std::initializer_list<std::string> bt601 = {
        "-color_range",     "tv",        "-colorspace", "smpte170m",
        "-color_primaries", "smpte170m", "-color_trc",  "smpte170m"};
    switch (format) {
        case VideoFormat::Mp4:
            Append(args, {"-vf", aspect, "-c:v", "libx264", "-preset", "veryfast", "-tune",
                          "animation", "-crf", "18"});
            Append(args, bt601);
            break;
        case VideoFormat::WebM:
            // With libvpx-vp9, a bit rate of 0 makes -crf a constant quality setting instead of a
            // cap under a target rate.
            Append(args, {"-vf", aspect, "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                          "8", "-row-mt", "1", "-crf", "30", "-b:v", "0"});
            Append(args, bt601);
            break;
        case VideoFormat::Gif:
            // The input keeps its true -framerate and only the output is thinned, so the GIF plays
            // for the same time.
            if (fps > kGifMaxFps) Append(args, {"-vf", "fps=" + std::to_string(kGifMaxFps)});
            break;
        case VideoFormat::Apng:  // written by ApngFileSink, never through ffmpeg
            break;
    }
    // The finished file is written straight for a GIF; the others are joined with their
    // sound afterwards, so here they go into a plain Matroska file.
    Append(args, {"-f", format == VideoFormat::Gif ? "gif" : "matroska", "-y", output});
    return args;
}

// Raw samples carry no header, so format, rate and the single channel are spelled out; they must
// match the int16_t blocks append_sound writes.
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
    Append(args, {"-y", output});
    return args;
}

// An empty sound path means a silent video. Otherwise the sound is the second input, hence 1:a:0
// in the map.
std::vector<std::string> JoinArgs(VideoFormat format, const std::string& video,
                                  const std::string& sound, const std::string& duration_s,
                                  const std::string& output) {
    std::vector<std::string> args = QuietFfmpeg();
    Append(args, {"-i", video});
    if (!sound.empty()) Append(args, {"-i", sound});
    Append(args, {"-map", "0:v:0"});
    if (!sound.empty()) Append(args, {"-map", "1:a:0"});
    // The streams are copied, not encoded again. The -t limit is needed because the last sound
    // packet may run past the end of the picture.
    Append(args, {"-c", "copy", "-t", duration_s});
    // Moves the MP4 index to the front, so playback can start before the whole file has loaded.
    if (format == VideoFormat::Mp4) Append(args, {"-movflags", "+faststart"});
    Append(args, {"-f", MuxerName(format), "-y", output});
    return args;
}

// Seconds with six decimals, rounded to the nearest microsecond in integers: 100 frames at 60 fps
// give 1,666,667 and so "1.666667". fps must not be zero.
std::string DurationText(int64_t frames, int fps) {
    const int64_t micros = (frames * 1'000'000 + fps / 2) / fps;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(micros / 1'000'000),
                  static_cast<long long>(micros % 1'000'000));
    return text;
}

// One byte a pixel, then 256 palette entries of four bytes: 389,824 bytes for 720x540.
size_t Pal8FrameBytes(int height_px) {
    return size_t(kScreenWidthPx) * height_px + 256 * 4;
}

void ToPal8Frame(const ScreenImage& image, int height_px, uint8_t* out) {
    for (int y = 0; y < height_px; ++y) {
        // Picks the source row by integer division, so some rows repeat: output rows 0 and 1 both
        // take row 0, row 2 takes row 1, and row 539 takes row 399, the last.
        const uint8_t* row = &image.pixels[(y * kScreenHeightPx / height_px) * kScreenWidthPx];
        out = std::copy(row, row + kScreenWidthPx, out);
    }
    std::array<uint32_t, 256> palette{};
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 c = image.palette[i];
        // Opaque alpha on top, then red, green and blue: {170, 85, 0} becomes 0xFFAA5500. Entries
        // 16 to 255 stay zero, as no pixel uses them.
        palette[i] = 0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
    }
    std::memcpy(out, palette.data(), sizeof palette);
}

// The initialisers of with_sound_, square_ and raw_ read format_, and raw_ reads square_ too, so
// the class must declare the members they read first.
VideoFileSink::VideoFileSink(const std::string& path, int fps, bool with_sound, bool square)
    : format_(RequireFormat(path)),
      fps_(fps),
      with_sound_(with_sound && CarriesSound(format_)),
      square_(square && format_ != VideoFormat::Gif),
      output_(path, StagedOutput::Content::kWholeFile),
      raw_(format_ == VideoFormat::Gif ? Pal8FrameBytes(VideoHeightPx(format_))
           : square_                   ? size_t(kSquareWidthPx) * kSquareHeightPx * 3 / 2
                                       : kYuv420FrameBytes) {
    try {
        if (format_ == VideoFormat::Gif) {
            // picture_ stays empty here, which tells finish() that there is nothing to join.
            picture_encoder_.emplace(VideoEncodeArgs(format_, fps_, output_.file_path()),
                                     kPictureQueueBytes);
            return;
        }
        picture_.emplace(output_.scratch_directory(), "velvet1-picture");
        picture_encoder_.emplace(VideoEncodeArgs(format_, fps_, picture_->path(), square_),
                                 kPictureQueueBytes);
        if (with_sound_) {
            sound_.emplace(output_.scratch_directory(), "velvet1-sound");
            sound_encoder_.emplace(SoundEncodeArgs(format_, sound_->path()), kSoundQueueBytes);
        }
    } catch (const RecordError& error) {
        fail(error.what());
    }
}

void VideoFileSink::fail(const std::string& message) {
    throw RecordError(output_.name() + ": " + message);
}

// The frame number is ignored: the encoder runs at a constant rate, so each call is one frame.
// raw_ keeps the last converted picture between calls, and the first frame is converted even if it
// is not marked as changed.
void VideoFileSink::write_frame(int64_t, const ScreenImage& image, bool changed) {
    if (!sound_error_.empty()) fail(sound_error_);
    // A repeated picture is sent again as it was converted.
    if (frames_ == 0 || changed) {
        if (format_ == VideoFormat::Gif) {
            ToPal8Frame(image, VideoHeightPx(format_), raw_.data());
        } else if (square_) {
            scaler_.scale(image, rgb_);
            Rgb24ToYuv420p(rgb_.data(), kSquareWidthPx, kSquareHeightPx, raw_.data());
        } else {
            ToYuv420p(image, raw_.data());
        }
    }
    try {
        picture_encoder_->write(raw_.data(), raw_.size());
    } catch (const RecordError& error) {
        fail(error.what());
    }
    ++frames_;
}

// Does nothing without a sound encoder or after a first sound error. An error is not thrown here
// but kept for write_frame or finish.
void VideoFileSink::append_sound(int64_t first_sample, const int16_t* mono, int count) {
    if (!sound_encoder_ || !sound_error_.empty()) return;
    try {
        // Fills a gap before this block: with 1000 samples sent and first_sample 1500, 500 zeros
        // go first. Blocks must not start before the samples already sent.
        write_silence_to(first_sample);
        sound_encoder_->write(mono, size_t(count) * sizeof(int16_t));
        sound_samples_ += count;
    } catch (const RecordError& error) {
        sound_error_ = error.what();
    }
}

void VideoFileSink::write_silence_to(int64_t sample) {
    static const std::array<int16_t, 4096> kSilence{};
    while (sound_samples_ < sample) {
        // A gap of 10,000 samples goes out as 4096, 4096 and 1808.
        const int64_t count = std::min<int64_t>(kSilence.size(), sample - sound_samples_);
        sound_encoder_->write(kSilence.data(), size_t(count) * sizeof(int16_t));
        sound_samples_ += count;
    }
}

void VideoFileSink::finish() {
    if (!sound_error_.empty()) fail(sound_error_);
    try {
        picture_encoder_->finish();
        // The sample count is rounded up so that the sound never ends before the picture. At
        // 44,100 Hz, for example, one frame at 24 fps lasts 1837.5 samples and would get 1838.
        if (sound_encoder_) {
            // Sound for every frame: silence after the song, up to the picture's end.
            write_silence_to((frames_ * kVideoSoundRateHz + fps_ - 1) / fps_);
            sound_encoder_->finish();
        }
        if (picture_) {
            RunFfmpeg(JoinArgs(format_, picture_->path(), sound_ ? sound_->path() : std::string(),
                               DurationText(frames_, fps_), output_.file_path()));
        }
    } catch (const RecordError& error) {
        fail(error.what());
    }
    // Reached only when the encoders and the join have succeeded, since any RecordError before it
    // leaves through fail().
    output_.commit();
}

}  // namespace frontend

// The recorder's picture outputs: PNG frames, staged outputs, ffmpeg arguments.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "process/staged_output.h"
#include "record/frame_recorder.h"
#include "record/image/png_encoder.h"
#include "record/image/png_frames_sink.h"
#include "record/progress_bar.h"
#include "record/record_error.h"
#include "record/video/ffmpeg_feed.h"
#include "record/video/video_file_sink.h"
#include "record/video/yuv420.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory under the build tree for one test.
fs::path ScratchDir(const std::string& name) {
    fs::path dir = fs::path(VELVET_BINARY_DIR) / "test-scratch" / name;
    // remove_all accepts a path that does not exist, so a first run and a rerun both start empty.
    // Two tests sharing a name would wipe each other's files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Directory iteration has no set order, so the names are sorted before they are compared.
// Comparing the whole list also catches leftovers, such as a staging directory that was not
// removed.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The -1 in phys_unit means that no pixel shape was found: png_get_pHYs leaves its outputs alone
// when the chunk is absent, and PNG_RESOLUTION_UNKNOWN is itself a valid unit.
struct DecodedPng {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    png_uint_32 phys_x = 0, phys_y = 0;
    int phys_unit = -1;
    std::vector<pc::Rgb8> pixels;
};

// Reads the same bytes twice. libpng's simplified reader turns palette indices into RGB but hides
// how the file stores them, so the low-level reader then fetches the stored depth, colour type and
// pixel shape.
DecodedPng DecodePng(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    // libpng writes plain red, green, blue bytes into this vector, so pc::Rgb8 has to stay three
    // bytes in that order with no padding. The row stride of 0 below means tightly packed rows.
    out.pixels.resize(image.width * image.height);
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr));
    // The chunk details through the full reader.
    struct Reader {
        const std::vector<uint8_t>* bytes;
        // Starts past the 8-byte PNG signature. png_set_sig_bytes below must state the same
        // number, or libpng would look for the signature in the wrong place.
        size_t at = 8;
    } reader{&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, png_size_t length) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        std::copy_n(r->bytes->data() + r->at, length, data);
        r->at += length;
    });
    png_set_sig_bytes(png, 8);
    // Reads the chunks ahead of the pixel data and stops there. No transformation has been
    // requested, so the depth and colour type are those stored in the file.
    png_read_info(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    png_get_pHYs(png, info, &out.phys_x, &out.phys_y, &out.phys_unit);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

TEST(PngEncoder, IndexedPixelsDecodeToTheScreenWithA4x3PixelShape) {
    picture::ScreenImage image;
    for (int i = 0; i < 16; ++i)
        image.palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)};
    // Runs of seven pixels, shifted by one colour per row. Seven is odd, so colour changes fall
    // both inside a packed byte (x = 6 to 7) and between two bytes (x = 13 to 14), which exposes
    // swapped half-bytes.
    for (int y = 0; y < picture::kScreenHeightPx; ++y)
        for (int x = 0; x < picture::kScreenWidthPx; ++x)
            image.pixels[y * picture::kScreenWidthPx + x] = static_cast<uint8_t>((x / 7 + y) % 16);
    const DecodedPng png = DecodePng(record::EncodePng(image));
    EXPECT_EQ(png.width, 720u);
    EXPECT_EQ(png.height, 400u);
    EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(png.bit_depth, 4);
    // 27 pixels a unit across, 20 down: 720/27 : 400/20 = 4 : 3.
    EXPECT_EQ(png.phys_x, 27u);
    EXPECT_EQ(png.phys_y, 20u);
    EXPECT_EQ(png.phys_unit, PNG_RESOLUTION_UNKNOWN);
    // Counted rather than checked pixel by pixel, so a broken encoder gives one failure instead of
    // up to 288,000.
    int mismatches = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x)
            mismatches += !(png.pixels[y * 720 + x] == image.rgb_at(x, y));
    EXPECT_EQ(mismatches, 0);
}

TEST(PngFramesSink, AppearsUnderItsNameOnlyWhenFinishedAndLeavesNothingOtherwise) {
    const fs::path dir = ScratchDir("png_frames");
    picture::ScreenImage image;
    {
        // The inner scopes matter: the sink's destructor has run before the directory is listed,
        // so the listing shows what remains after both finishing and cleaning up.
        record::PngFramesSink sink((dir / "frames").string());
        for (int k = 0; k < 3; ++k) sink.write_frame(k, image, k == 0);
        EXPECT_FALSE(fs::exists(dir / "frames")) << "no half-done directory under its name";
        sink.finish();
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"frames"});
    EXPECT_EQ(
        Names(dir / "frames"),
        (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png"}));
    {
        // Destroyed without finish(), which must discard the frame already written and leave the
        // earlier "frames" directory untouched.
        record::PngFramesSink unfinished((dir / "other").string());
        unfinished.write_frame(0, image, true);
    }
    EXPECT_EQ(Names(dir), std::vector<std::string>{"frames"}) << "an unfinished one is removed";
    {
        // An earlier run's frames are replaced whole, none of them left over.
        record::PngFramesSink again((dir / "frames").string());
        again.write_frame(0, image, true);
        again.finish();
    }
    EXPECT_EQ(Names(dir / "frames"), std::vector<std::string>{"frame_000000.png"});
    // The temporary stream closes at the end of this statement, so the foreign file is on disk
    // before the next sink looks at the directory. The refusal comes from the constructor, before
    // a frame is drawn.
    std::ofstream(dir / "frames" / "notes.txt") << "mine";
    EXPECT_THROW(record::PngFramesSink((dir / "frames").string()), record::RecordError)
        << "a directory with other files in it is never replaced";
    // An existing empty directory holds nothing to lose, so it is accepted as a target, unlike the
    // one with notes.txt in it.
    fs::create_directory(dir / "empty");
    record::PngFramesSink into_empty((dir / "empty").string());
    into_empty.write_frame(0, image, true);
    into_empty.finish();
    EXPECT_EQ(Names(dir / "empty"), std::vector<std::string>{"frame_000000.png"});
    // A missing parent is an error rather than something to create, and a path ending in "." is
    // refused as well.
    EXPECT_THROW(record::PngFramesSink((dir / "no" / "such" / "dir").string()),
                 record::RecordError);
    EXPECT_THROW(record::PngFramesSink((dir / ".").string()), record::RecordError);
    {
        // Trailing slashes are dropped from the name. Finishing with no frames written still
        // produces the directory, just an empty one.
        record::PngFramesSink slashed((dir / "slashed").string() + "//");
        slashed.finish();
    }
    EXPECT_TRUE(fs::is_directory(dir / "slashed"));
}

TEST(VideoFileSink, ArgumentsThatKeepThe4x3Shape) {
    using record::VideoFormat;
    // Puts a space after each argument, the last included. A search text therefore checks
    // neighbouring arguments and their order, and the ends_with texts need their final space.
    auto joined = [](const std::vector<std::string>& args) {
        std::string text;
        for (const std::string& arg : args) text += arg + " ";
        return text;
    };
    // Each picture once with its time, made a stream at the frame rate by ffmpeg; every
    // path a file whatever it holds ("pipe:", "12:30" are protocols to ffmpeg).
    const std::string mp4 = joined(record::VideoEncodeArgs(VideoFormat::Mp4, 70, "pipe:/o"));
    EXPECT_NE(mp4.find("-f matroska -i pipe:0 -fps_mode cfr -r 70 "), std::string::npos);
    EXPECT_NE(mp4.find("-aspect 4:3"), std::string::npos);
    EXPECT_EQ(mp4.find("-vf"), std::string::npos) << "a filter drops the pictures' durations";
    EXPECT_NE(mp4.find("libx264"), std::string::npos);
    EXPECT_NE(mp4.find("-colorspace smpte170m"), std::string::npos);
    // Even for MP4 the encoded picture goes into a Matroska file first; the final container is
    // chosen by JoinArgs. The "file:" prefix makes ffmpeg take "pipe:/o" as a file name.
    EXPECT_TRUE(mp4.ends_with("-f matroska -y file:pipe:/o "));
    EXPECT_NE(joined(record::VideoEncodeArgs(VideoFormat::WebM, 10, "o"))
                  .find("-r 10 -aspect 4:3 -c:v libvpx-vp9"),
              std::string::npos);

    EXPECT_NE(joined(record::SoundEncodeArgs(VideoFormat::Mp4, "s"))
                  .find("-f s16le -ar 48000 -ac 1 -i pipe:0 -c:a aac"),
              std::string::npos);
    EXPECT_TRUE(
        joined(record::SoundEncodeArgs(VideoFormat::Mp4, "12:30/s")).ends_with("-y file:12:30/s "));
    EXPECT_NE(joined(record::SoundEncodeArgs(VideoFormat::WebM, "s")).find("-c:a libopus"),
              std::string::npos);
    // Joined as encoded, cut to the picture's length.
    EXPECT_EQ(joined(record::JoinArgs(VideoFormat::Mp4, "v", "s", "74.042857", "out")),
              "-hide_banner -nostdin -loglevel error -i file:v -i file:s -map 0:v:0 -map 1:a:0 "
              "-c copy -t 74.042857 -movflags +faststart -f mp4 -y file:out ");
    // An empty sound path means a silent video: the second input and its -map disappear together,
    // since mapping 1:a:0 without that input would make ffmpeg fail. WebM also goes without the
    // MP4 faststart flag.
    EXPECT_EQ(joined(record::JoinArgs(VideoFormat::WebM, "v", "", "1.000000", "out")),
              "-hide_banner -nostdin -loglevel error -i file:v -map 0:v:0 -c copy -t 1.000000 "
              "-f webm -y file:out ");

    // Frames divided by rate, to six decimals: 5183 / 70 = 74.042857. This is the text that
    // JoinArgs receives for -t.
    EXPECT_EQ(record::DurationText(5183, 70), "74.042857");
    EXPECT_EQ(record::DurationText(70, 70), "1.000000");
    EXPECT_EQ(record::DurationText(1, 3), "0.333333");
}

// Studio-range BT.601, as every player expects of untagged standard-definition video.
TEST(Yuv420, PaletteColoursAndTwoByTwoChromaAverages) {
    struct Case {
        pc::Rgb8 rgb;
        record::Yuv8 yuv;
    };
    // Expected values are rounded to the nearest integer: pure blue has Y = 40.97, giving 41, and
    // green 170 has Y = 101.7, giving 102. Greys keep both chroma values at 128.
    const Case cases[] = {
        {{0, 0, 0}, {16, 128, 128}},   {{255, 255, 255}, {235, 128, 128}},
        {{255, 0, 0}, {81, 90, 240}},  {{0, 255, 0}, {145, 54, 34}},
        {{0, 0, 255}, {41, 240, 110}}, {{0, 170, 0}, {102, 79, 65}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record::Bt601StudioYuv(c.rgb), c.yuv)
            << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue);

    picture::ScreenImage image;  // all colour 0
    image.palette[0] = {0, 0, 0};
    image.palette[1] = {255, 255, 255};
    image.palette[2] = {0, 0, 255};
    image.pixels[0] = 1;                    // block (0,0): one white of four
    image.pixels[2] = image.pixels[3] = 2;  // block (1,0): blue on top, black below
    image.pixels[720 * 399 + 719] = 1;      // the last block: one white
    std::vector<uint8_t> out(record::kYuv420FrameBytes);
    record::ToYuv420p(image, out.data());
    EXPECT_EQ(out[0], 235);
    EXPECT_EQ(out[1], 16);
    EXPECT_EQ(out[2], 41);
    EXPECT_EQ(out[720 * 400 - 1], 235);
    // Three planes lie one after another: 720 x 400 bytes of Y, then 360 x 200 of Cb, then 360 x
    // 200 of Cr. Each chroma byte covers a block of two by two pixels.
    const uint8_t* cb = out.data() + 720 * 400;
    const uint8_t* cr = cb + 360 * 200;
    // White and black both have neutral chroma, so a block mixing them stays at 128 although its Y
    // values differ.
    EXPECT_EQ(cb[0], 128);
    // Two blue and two black pixels: (240 + 240 + 128 + 128 + 2) / 4 = 184. The added 2 is half
    // the divisor, which turns the truncating division into rounding.
    EXPECT_EQ(cb[1], (240 + 240 + 128 + 128 + 2) / 4);
    EXPECT_EQ(cr[1], (110 + 110 + 128 + 128 + 2) / 4);
    EXPECT_EQ(cb[360 * 200 - 1], 128);
}

// Every colour next to every other, in every column: the shuffled form and the plain one
// both give each pixel's own Y and each block's rounded average chroma.
TEST(Yuv420, BothFormsMatchEachPixelsColourOnAWholeScreen) {
    picture::ScreenImage image;
    for (int i = 0; i < 16; ++i)
        image.palette[i] = {uint8_t(i * 17), uint8_t(255 - i * 13), uint8_t(i * i)};
    // A fixed seed repeats the same screen on each run. The unsigned multiplication may wrap, and
    // the top four bits give a colour from 0 to 15; the low bits of such a generator repeat after
    // short periods.
    uint32_t seed = 12345;
    for (uint8_t& pixel : image.pixels) {
        seed = seed * 1664525 + 1013904223;
        pixel = uint8_t(seed >> 28);
    }
    std::vector<uint8_t> expected(record::kYuv420FrameBytes);
    // The reference is built from the single-colour conversion, whose values the previous test
    // pins down, so neither whole-screen form is judged against the other alone.
    auto yuv = [&](int x, int y) { return record::Bt601StudioYuv(image.rgb_at(x, y)); };
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x) expected[y * 720 + x] = yuv(x, y).y;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 360; ++x) {
            // Both sums start at 2 so that dividing by 4 rounds to nearest, matching the rule of
            // the converters.
            int cb = 2, cr = 2;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                cb += yuv(2 * x + dx, 2 * y + dy).cb;
                cr += yuv(2 * x + dx, 2 * y + dy).cr;
            }
            expected[720 * 400 + y * 360 + x] = uint8_t(cb / 4);
            expected[720 * 400 + 360 * 200 + y * 360 + x] = uint8_t(cr / 4);
        }
    }
    std::vector<uint8_t> fast(record::kYuv420FrameBytes), portable(fast.size());
    record::ToYuv420p(image, fast.data());
    record::PortableToYuv420p(image, portable.data());
    EXPECT_TRUE(fast == expected);
    EXPECT_TRUE(portable == expected);
}

// A stand-in ffmpeg on PATH for the length of one test.
class FakeFfmpeg {
  public:
    // The old PATH is saved first and kept behind the new directory, so this ffmpeg is found
    // before an installed one while the script can still find cat, sleep and the rest.
    FakeFfmpeg(const fs::path& dir, const std::string& script) : saved_path_(std::getenv("PATH")) {
        fs::create_directories(dir);
        std::ofstream(dir / "ffmpeg") << "#!/bin/sh\n" << script << "\n";
        // Without the execute permission the search along PATH would pass this file over and could
        // start a real ffmpeg.
        fs::permissions(dir / "ffmpeg", fs::perms::owner_all);
        setenv("PATH", (dir.string() + ":" + saved_path_).c_str(), 1);
    }
    // PATH belongs to the whole process, so the object has to outlive the start of each ffmpeg the
    // test relies on.
    ~FakeFfmpeg() { setenv("PATH", saved_path_.c_str(), 1); }

  private:
    std::string saved_path_;
};

// Copied chunks between pictures handed over whole, whose buffers come back to be
// filled again: none may be refilled before ffmpeg read it, though it lies in the pipe
// long after it was sent (this ffmpeg starts reading late, once the pipe is full).
TEST(FfmpegFeed, DeliversEveryByteInOrderThroughASmallQueue) {
    const fs::path dir = ScratchDir("feed_ok");
    FakeFfmpeg fake(dir / "bin", "sleep 0.2; cat > \"$1\"");
    std::vector<uint8_t> sent;
    {
        // The 4096-byte queue is far smaller than one picture of about 100,000 bytes, so oversized
        // writes must still get through. The output path arrives in the script as $1.
        record::FfmpegFeed feed({(dir / "out").string()}, 4096);
        std::vector<uint8_t> chunk(1500);
        for (int i = 0; i < 2000; ++i) {
            // The chunk is refilled straight after it was written, which works only if
            // write(pointer, size) copies. The start value moves by 7 per round, so a lost or
            // swapped chunk changes the bytes.
            for (size_t j = 0; j < chunk.size(); ++j) chunk[j] = uint8_t(i * 7 + j);
            feed.write(chunk.data(), chunk.size());
            sent.insert(sent.end(), chunk.begin(), chunk.end());
            if (i % 20 != 0) continue;
            // One picture per twenty chunks, each a little shorter than the last (100,000, then
            // 99,980), so a returned buffer must be given the right new size.
            std::vector<uint8_t> picture = feed.buffer(100'000 - i);
            for (size_t j = 0; j < picture.size(); ++j) picture[j] = uint8_t(i + j / 3);
            // Recorded before the move below, after which the picture's contents belong to the
            // feed.
            sent.insert(sent.end(), picture.begin(), picture.end());
            feed.write(std::move(picture));
        }
        feed.finish();
    }
    std::ifstream file(dir / "out", std::ios::binary);
    const std::vector<uint8_t> got{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// The sound track as its ffmpeg reads it: silence up to each piece's sample, the pieces
// whole across the batches they are sent in, silence after them to the picture's end.
TEST(VideoFileSink, SoundReachesItsFfmpegOnItsSamplesAndLastsAsLongAsThePicture) {
    const fs::path dir = ScratchDir("video_sound");
    const std::string sound_copy = (dir / "sound.raw").string();
    // The script plays three roles, told apart by their arguments: the sound encoder also copies
    // its input aside, the picture encoder stores what it reads, and the remaining call, the join,
    // writes a short stub. The output is the last argument without its "file:" prefix.
    FakeFfmpeg fake(dir / "bin",
                    "for a; do last=$a; done; out=${last#file:}\n"
                    "case \"$*\" in\n"
                    "*s16le*) tee '" +
                        sound_copy +
                        "' > \"$out\" ;;\n"
                        "*fps_mode*) cat > \"$out\" ;;\n"
                        "*) printf '\\000\\000\\000\\030ftypisom' > \"$out\" ;;\n"
                        "esac");
    // Neither piece contains a zero, so sound cannot be mistaken for silence, and the ramp's
    // values 1 to 20,000 are distinct, so a shift by a single sample shows.
    std::vector<int16_t> ramp(20'000), tail = {-1, -2, -3, -4, -5};
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i + 1);
    {
        record::VideoFileSink sink((dir / "out.mp4").string(), 70, true);
        const picture::ScreenImage image;
        for (int frame = 0; frame < 70; ++frame) sink.write_frame(frame, image, frame == 0);
        // Covers samples 100 to 20,099. The gap up to 30,000 and the stretch after 30,004 are not
        // supplied, so the sink has to fill them with silence.
        sink.append_sound(100, ramp.data(), int(ramp.size()));
        sink.append_sound(30'000, tail.data(), int(tail.size()));
        sink.finish();
    }
    std::vector<int16_t> expected(record::kVideoSoundRateHz);  // one second: 70 frames
    std::copy(ramp.begin(), ramp.end(), expected.begin() + 100);
    std::copy(tail.begin(), tail.end(), expected.begin() + 30'000);
    std::ifstream file(sound_copy, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    // Two bytes a sample, copied in the machine's own byte order, which agrees with s16le on a
    // little-endian host.
    std::vector<int16_t> got(bytes.size() / 2);
    std::memcpy(got.data(), bytes.data(), got.size() * 2);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
}

TEST(FfmpegFeed, AnFfmpegThatGivesUpIsReportedWithItsLastWords) {
    const fs::path dir = ScratchDir("feed_fail");
    FakeFfmpeg fake(dir / "bin",
                    "head -c 100000 >/dev/null; echo 'first line' >&2; "
                    "echo 'no room on the device' >&2; exit 1");
    // The script quits after 100,000 bytes while up to 50,000,000 are offered, far beyond the
    // queue and the pipe. The error may surface in write() or in finish(), so both are inside the
    // try. Writing to the closed pipe must not end the test through SIGPIPE.
    record::FfmpegFeed feed({}, 1 << 16);
    std::vector<uint8_t> chunk(50'000);
    std::string error;
    try {
        for (int i = 0; i < 1000; ++i) feed.write(chunk.data(), chunk.size());
        feed.finish();
    } catch (const record::RecordError& e) {
        error = e.what();
    }
    // Of the two lines on stderr just the last one is quoted.
    EXPECT_EQ(error, "ffmpeg stopped early: no room on the device");
}

TEST(FfmpegFeed, LeftUnfinishedItEndsFfmpegAndReturns) {
    const fs::path dir = ScratchDir("feed_drop");
    const fs::path pid_file = dir / "ffmpeg.pid";
    // exec puts sleep in the shell's place under the same process id, so the number in the file is
    // that of the process the feed has to end.
    FakeFfmpeg fake(dir / "bin", "echo $$ > '" + pid_file.string() + "'; exec sleep 600");
    // In a child, so a feed that never returns is seen and stopped here.
    const pid_t child = fork();
    if (child == 0) {
        {
            record::FfmpegFeed feed({}, 1 << 20);
            // One chunk more than the pipe holds, so the feeding thread is stuck in a
            // write; the rest queued.
            const std::vector<uint8_t> big(3 << 19), chunk(256 * 1024);
            feed.write(big.data(), big.size());
            for (int i = 0; i < 3; ++i) feed.write(chunk.data(), chunk.size());
            // Waits up to 10 s for the script to start, so that the destructor at the closing
            // brace meets a running ffmpeg.
            for (int tries = 0; tries < 1000 && !fs::exists(pid_file); ++tries) usleep(10'000);
        }
        // Leaves at once, so the forked copy does not go on to run the remaining tests or report
        // results of its own.
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // waitpid returns 0 and leaves status alone while the child runs, so -1 still means "not
    // returned" after the 30 s of polling.
    int status = -1;
    // Far less than the stand-in's own 600 s: only ending it can return in time.
    for (int tries = 0; tries < 3000 && waitpid(child, &status, WNOHANG) == 0; ++tries)
        usleep(10'000);
    const bool returned = status != -1;
    if (!returned) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::ifstream pid_text(pid_file);
    pid_t ffmpeg = 0;
    pid_text >> ffmpeg;
    // Signal 0 only asks whether the process exists. The test for > 0 is needed because kill(0,
    // ...) addresses the caller's whole process group. Cleaning up comes before the expectations,
    // so a failure leaves no sleeper behind.
    const bool still_running = ffmpeg > 0 && kill(ffmpeg, 0) == 0;
    if (still_running) kill(ffmpeg, SIGKILL);
    EXPECT_TRUE(returned) << "the unfinished feed did not return";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(ffmpeg, 0);
    EXPECT_FALSE(still_running);
}

// Takes virtual time, total time, real seconds elapsed and bar width. The speed is virtual over
// real time, 50 s / 2 s = 25.0x, and is left out at zero elapsed. Past the end, 150 s of 100 s,
// the bar holds at 99% with one cell open.
TEST(ProgressBar, FillsWithVirtualTimeAndNeverShowsDoneEarly) {
    EXPECT_EQ(record::ProgressLine(0, 100'000'000, 0, 10), "[..........]   0%     0.0 s");
    EXPECT_EQ(record::ProgressLine(50'000'000, 100'000'000, 2.0, 10),
              "[#####.....]  50%    50.0 s   25.0x");
    EXPECT_EQ(record::ProgressLine(150'000'000, 100'000'000, 10.0, 10),
              "[#########.]  99%   150.0 s   15.0x");
}

// After the show, while ffmpeg completes a video (seconds for square pixels), the bar's
// line names the output and its clock moves on with each look for a signal; then the
// line is erased. This ffmpeg joins only once it has seen the line drawn twice.
TEST(ProgressBar, AVideoBeingFinishedIsShownUntilItIsDone) {
    const fs::path dir = ScratchDir("video_finishing");
    const fs::path progress_path = dir / "progress";
    // Redraws share one line, so grep -o lists each occurrence for wc to count. Drawn text must
    // have left the stdio buffer to be counted. The loop gives up after about 30 s (600 x 0.05),
    // so a missing redraw fails the test instead of hanging it.
    FakeFfmpeg fake(dir / "bin",
                    "for a; do last=$a; done; out=${last#file:}\n"
                    "case \"$*\" in\n"
                    "*copy*) for i in $(seq 600); do\n"
                    "    [ \"$(grep -o Kfinishing '" +
                        progress_path.string() +
                        "' | wc -l)\" -ge 2 ] && break; sleep 0.05\n"
                        "  done; printf '\\000\\000\\000\\030ftypisom' > \"$out\" ;;\n"
                        "*) cat > \"$out\" ;;\n"
                        "esac");
    std::FILE* progress = std::fopen(progress_path.c_str(), "w");
    ASSERT_NE(progress, nullptr);
    const std::string video = (dir / "show.mp4").string();
    {
        pc::VirtualClock clock;
        pc::Machine machine(clock);
        record::RecordOptions options;
        options.video_path = video;
        options.fps = 10;
        record::FrameRecorder recorder(machine, options, progress);
        machine.scheduler().idle_until_us(1'000'000);
        recorder.finish(clock.now_us());
    }
    std::fclose(progress);
    std::ifstream file(progress_path, std::ios::binary);
    const std::string shown{std::istreambuf_iterator<char>(file), {}};
    // Carriage return and erase-to-end-of-line start each drawing. The "0." expects the first one
    // within the first second of finishing.
    const std::string first = "\r\x1b[Kfinishing " + video + "  0.";
    EXPECT_NE(shown.find(first), std::string::npos) << shown;
    // Starts one character after the first match, so a second drawing is required.
    EXPECT_NE(shown.find("\r\x1b[Kfinishing " + video, shown.find(first) + 1), std::string::npos)
        << shown;
    // The last drawing ends in " s" and is followed by a bare erase, leaving the terminal line
    // empty.
    EXPECT_TRUE(shown.ends_with(" s\r\x1b[K")) << shown;
    EXPECT_EQ(shown.find("recording", shown.find("finishing")), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(video));
}

}  // namespace

// The recorder's frames of the whole show: at chosen virtual times the screen matches
// its golden text, and the PNG written for that frame is exactly that screen drawn.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frame_text.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "picture/screen_image.h"
#include "picture/vga_timing.h"
#include "record/frame_sampler.h"
#include "record/image/png_frames_sink.h"
#include "show/program.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 10;

// Keeps the machine's frame at chosen record frame numbers.
class FrameCapture final : public pc::TimeListener {
  public:
    explicit FrameCapture(pc::Machine& machine, std::vector<int64_t> frames)
        : machine_(machine), frames_(std::move(frames)) {
        listening_ = machine_.add_time_listener(this);
    }
    int64_t next_due_us() const override {
        return next_ < frames_.size() ? picture::RecordFrameTimeUs(frames_[next_], kFps)
                                      : INT64_MAX;
    }
    void run_due(int64_t) override { captured[frames_[next_++]] = pc::SampleFrame(machine_.vga()); }

    std::map<int64_t, pc::Frame> captured;

  private:
    pc::Machine& machine_;
    pc::Subscription listening_;
    std::vector<int64_t> frames_;
    size_t next_ = 0;
};

// Keeps the screen of the latest record frame time.
class LatestFrame final : public pc::TimeListener {
  public:
    explicit LatestFrame(pc::Machine& machine) : machine_(machine) {
        listening_ = machine_.add_time_listener(this);
    }
    int64_t next_due_us() const override { return picture::RecordFrameTimeUs(number + 1, kFps); }
    void run_due(int64_t now_us) override {
        while (picture::RecordFrameTimeUs(number + 1, kFps) <= now_us) ++number;
        frame = pc::SampleFrame(machine_.vga());
    }

    int64_t number = -1;
    pc::Frame frame;

  private:
    pc::Machine& machine_;
    pc::Subscription listening_;
};

std::vector<pc::Rgb8> ReadPngRgb(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<pc::Rgb8> pixels;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return pixels;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    return pixels;
}

std::vector<pc::Rgb8> Drawn(const pc::Frame& frame, int64_t record_frame) {
    picture::ScreenImage image;
    const int64_t time_us = picture::RecordFrameTimeUs(record_frame, kFps);
    picture::RenderScreen(frame, picture::BlinkPhasesAt(picture::VgaFrameAt(time_us)), image);
    std::vector<pc::Rgb8> pixels;
    for (uint8_t index : image.pixels) pixels.push_back(image.palette[index]);
    return pixels;
}

TEST(RecordedFrames, ChosenMomentsOfTheShowMatchTheirGoldensPixelForPixel) {
    const fs::path dir = fs::path(VELVET_BINARY_DIR) / "test-scratch" / "recorded_frames";
    fs::remove_all(dir);
    fs::create_directories(dir);
    struct Moment {
        int64_t frame;
        const char* golden;
    };
    const Moment moments[] = {
        {5, "recorded_0.5s_line_wipe.txt"},    // the white line half wiped
        {120, "recorded_12s_name_bands.txt"},  // the name in travelling teal bands
        {450, "recorded_45s_board_page.txt"},  // the board page being revealed
    };
    std::vector<int64_t> wanted;
    for (const Moment& m : moments) wanted.push_back(m.frame);

    pc::VirtualClock clock;
    pc::Machine machine(clock);
    int64_t frames_written = 0;
    {
        record::PngFramesSink sink((dir / "frames").string());
        FrameCapture capture(machine, wanted);
        LatestFrame latest(machine);
        std::string error;
        record::FrameSampler sampler(machine, kFps, {&sink},
                                     [&error](const std::string& why) { error = why; });
        ASSERT_EQ(show::RunVelvet1(machine), 0);
        sampler.catch_up(clock.now_us());
        ASSERT_EQ(error, "");
        sink.finish();
        frames_written = sampler.frames_written();
        for (const Moment& m : moments) {
            SCOPED_TRACE(m.golden);
            ASSERT_TRUE(capture.captured.count(m.frame));
            const pc::Frame& frame = capture.captured[m.frame];
            velvet_test::ExpectMatchesGolden(frame, m.golden);
            EXPECT_TRUE(ReadPngRgb(dir / "frames" / record::FrameFileName(m.frame)) ==
                        Drawn(frame, m.frame));
        }
        // The last frame, at the end of the final wait: the closing line alone on black,
        // the cursor still hidden (the program shows it again only on its way out).
        ASSERT_EQ(latest.number, frames_written - 1);
        velvet_test::ExpectMatchesGolden(latest.frame, "recorded_last_closing_line.txt");
        EXPECT_TRUE(ReadPngRgb(dir / "frames" / record::FrameFileName(frames_written - 1)) ==
                    Drawn(latest.frame, frames_written - 1));
    }
    // One frame for every tenth of a second of the show, up to and including its end.
    EXPECT_EQ(frames_written, clock.now_us() * kFps / 1'000'000 + 1);
    EXPECT_TRUE(fs::exists(dir / "frames" / record::FrameFileName(frames_written - 1)));
    EXPECT_FALSE(fs::exists(dir / "frames" / record::FrameFileName(frames_written)));
}

}  // namespace

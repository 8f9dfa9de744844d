// The recorder's frames as raw pictures on standard output, every frame in full, as a
// plain encoder input: the yardstick bench/record_bench.sh gives ffmpeg alone.
// Usage: velvet_raw_frames yuv420p|pal8 FPS > frames.raw
//   yuv420p: 720x400 as the recorder converts them for H.264 and VP9;
//   pal8:    720x540, rows repeated as in the recorder's GIF, with their 16 colours.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "record/frame_sampler.h"
#include "record/video/yuv420.h"
#include "show/program.h"

namespace {

constexpr int kGifHeightPx = 540;

// ffmpeg's pal8: rows of colour indices, then 256 native-endian 0xAARRGGBB words.
void ToPal8(const picture::ScreenImage& image, uint8_t* out) {
    for (int y = 0; y < kGifHeightPx; ++y) {
        const uint8_t* row =
            &image.pixels[(y * picture::kScreenHeightPx / kGifHeightPx) * picture::kScreenWidthPx];
        out = std::copy(row, row + picture::kScreenWidthPx, out);
    }
    uint32_t palette[256] = {};
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb8 c = image.palette[i];
        palette[i] = 0xFF000000u | uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
    }
    std::memcpy(out, palette, sizeof palette);
}

class RawSink final : public record::FrameSink {
  public:
    explicit RawSink(bool pal8)
        : pal8_(pal8),
          raw_(pal8 ? size_t(picture::kScreenWidthPx) * kGifHeightPx + 256 * 4
                    : record::kYuv420FrameBytes) {}
    void write_frame(int64_t, const picture::ScreenImage& image, bool) override {
        if (pal8_) {
            ToPal8(image, raw_.data());
        } else {
            record::ToYuv420p(image, raw_.data());
        }
        if (std::fwrite(raw_.data(), 1, raw_.size(), stdout) != raw_.size()) failed_ = true;
    }
    void finish() override {}
    bool failed() const { return failed_; }

  private:
    bool pal8_;
    std::vector<uint8_t> raw_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "yuv420p") != 0 && std::strcmp(argv[1], "pal8") != 0)) {
        std::fprintf(stderr, "usage: %s yuv420p|pal8 FPS > frames.raw\n", argv[0]);
        return 2;
    }
    const int fps = std::stoi(argv[2]);
    RawSink sink(std::strcmp(argv[1], "pal8") == 0);
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    record::FrameSampler sampler(machine, fps, {&sink}, [](const std::string&) {});
    show::RunVelvet1(machine);
    sampler.catch_up(clock.now_us());
    if (std::fflush(stdout) != 0 || sink.failed()) {
        std::perror("velvet_raw_frames: writing the frames");
        return 1;
    }
    return 0;
}

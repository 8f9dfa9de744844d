// The recorder's GIF: decoded by giflib's reader and composed here as a viewer does
// (each image drawn over the last, transparent pixels keeping what was there), every
// recorded frame must be its screen exactly, for as long as it lasts.

#include "record/video/gif_encoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using picture::kScreenHeightPx;
using picture::kScreenWidthPx;
using picture::ScreenImage;
using record::kGifHeightPx;

struct Shown {
    std::vector<pc::Rgb8> pixels;  // 720x540
    int start_cs = 0, delay_cs = 0;
};

// Every image of the GIF as composed on the screen, with when it is shown.
std::vector<Shown> Compose(const std::vector<uint8_t>& bytes, int& images) {
    struct Reader {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
    } reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(
        &reader,
        [](GifFileType* g, GifByteType* out, int size) {
            auto* r = static_cast<Reader*>(g->UserData);
            const size_t n = std::min(size_t(size), r->bytes->size() - r->at);
            std::memcpy(out, r->bytes->data() + r->at, n);
            r->at += n;
            return int(n);
        },
        &error);
    EXPECT_NE(gif, nullptr);
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->SWidth, kScreenWidthPx);
    EXPECT_EQ(gif->SHeight, kGifHeightPx);
    std::vector<Shown> shown;
    std::vector<pc::Rgb8> canvas(size_t(kScreenWidthPx) * kGifHeightPx);
    int time_cs = 0;
    images = gif->ImageCount;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock control{};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        const ColorMapObject* map = image.ImageDesc.ColorMap;
        EXPECT_NE(map, nullptr) << "each image has its own colour table";
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[y * d.Width + x];
                if (index == control.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                canvas[size_t(d.Top + y) * kScreenWidthPx + d.Left + x] = {c.Red, c.Green, c.Blue};
            }
        shown.push_back({canvas, time_cs, control.DelayTime});
        time_cs += control.DelayTime;
    }
    DGifCloseFile(gif, &error);
    return shown;
}

std::vector<pc::Rgb8> RowsRepeated(const ScreenImage& image) {
    std::vector<pc::Rgb8> out;
    for (int y = 0; y < kGifHeightPx; ++y)
        for (int x = 0; x < kScreenWidthPx; ++x)
            out.push_back(image.rgb_at(x, y * kScreenHeightPx / kGifHeightPx));
    return out;
}

struct Step {
    ScreenImage image;
    bool changed;
};

// Encodes the steps at `fps` and checks every frame's moment against its screen.
void ExpectEveryFrameExact(const std::vector<Step>& steps, int fps, int& images) {
    std::vector<uint8_t> bytes;
    {
        record::GifEncoder encoder(fps, [&](const uint8_t* data, size_t size) {
            bytes.insert(bytes.end(), data, data + size);
        });
        for (const Step& step : steps) encoder.add(step.image, step.changed);
        encoder.finish();
    }
    const std::vector<Shown> shown = Compose(bytes, images);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().start_cs + shown.back().delay_cs,
              record::GifFrameStartCs(int64_t(steps.size()), fps))
        << "the animation lasts as long as the frames";
    size_t at = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        const int64_t moment = record::GifFrameStartCs(int64_t(k), fps);
        while (at + 1 < shown.size() && shown[at + 1].start_cs <= moment) ++at;
        const std::vector<pc::Rgb8> want = RowsRepeated(steps[k].image);
        int differing = 0;
        for (size_t i = 0; i < want.size(); ++i) differing += !(want[i] == shown[at].pixels[i]);
        EXPECT_EQ(differing, 0) << "frame " << k;
    }
}

ScreenImage TextScreen() {
    ScreenImage image;
    for (int i = 1; i < 16; ++i) image.palette[i] = {uint8_t(i * 16), uint8_t(i * 8), 200};
    // Diagonal bands of colours 1-15 in glyph-like strokes, on black.
    for (int y = 0; y < kScreenHeightPx; ++y)
        for (int x = 0; x < kScreenWidthPx; ++x)
            if ((x % 9 < 6) && (y % 16 > 2) && ((x ^ y) & 4))
                image.pixels[y * kScreenWidthPx + x] = uint8_t(1 + (x / 9 + y / 16) % 15);
    return image;
}

TEST(GifEncoder, EveryFrameIsItsScreenThroughPaletteChangesRepeatsAndSmallChanges) {
    std::vector<Step> steps;
    ScreenImage screen = TextScreen();
    steps.push_back({screen, true});
    screen.palette[3] = {255, 255, 255};  // a palette step: the same pixels, a new colour
    steps.push_back({screen, true});
    steps.push_back({screen, false});  // a repeat
    // Indices 3 and 14 swapped with their colours: the same picture, so no new image.
    ScreenImage same = screen;
    std::swap(same.palette[3], same.palette[14]);
    for (uint8_t& p : same.pixels) p = p == 3 ? 14 : p == 14 ? 3 : p;
    steps.push_back({same, true});
    screen.pixels[100 * kScreenWidthPx + 300] = 9;  // one pixel
    screen.pixels[399 * kScreenWidthPx + 719] = 2;  // the last row: shown twice
    steps.push_back({screen, true});
    // Sixteen distinct colours, all changed, beside pixels that keep theirs.
    for (int i = 0; i < 16; ++i) screen.palette[i] = {uint8_t(i), uint8_t(255 - i), 7};
    ScreenImage sixteen = screen;
    for (int x = 0; x < 16; ++x) sixteen.pixels[200 * kScreenWidthPx + x] = uint8_t(x);
    steps.push_back({sixteen, true});
    steps.push_back({TextScreen(), true});  // back to the first screen
    for (int fps : {50, 30, 7}) {
        SCOPED_TRACE(fps);
        int images = 0;
        ExpectEveryFrameExact(steps, fps, images);
        EXPECT_EQ(images, int(steps.size()) - 2) << "the repeats lengthen the image before";
    }
}

TEST(GifEncoder, AStillnessLongerThanOneDelayHoldsGoesOnInEmptyFrames) {
    std::vector<Step> steps{{TextScreen(), true}};
    for (int k = 0; k < 700; ++k) steps.push_back({TextScreen(), false});  // 700 s at 1 fps
    ScreenImage last = TextScreen();
    last.palette[1] = {9, 9, 9};
    steps.push_back({last, true});
    int images = 0;
    ExpectEveryFrameExact(steps, 1, images);
    EXPECT_EQ(images, 3);
}

TEST(GifEncoder, FrameStartsInHundredthsKeepThePace) {
    EXPECT_EQ(record::GifFrameStartCs(1, 50), 2);
    EXPECT_EQ(record::GifFrameStartCs(1, 30), 3);
    EXPECT_EQ(record::GifFrameStartCs(2, 30), 7);
    EXPECT_EQ(record::GifFrameStartCs(3, 30), 10);
    EXPECT_EQ(record::GifFrameStartCs(1, 40), 3);  // 2.5 rounds up
    EXPECT_EQ(record::GifFrameStartCs(3700, 50), 7400);
}

}  // namespace

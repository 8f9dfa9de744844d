// The window's own linear scaling on the processor: exact where no pixels meet, the
// picture as it is at its own size, and edges blended over at most the one or two output
// pixels that straddle them, whatever the palette was the frame before.

#include <gtest/gtest.h>

#include <vector>

#include "window/linear_scaler.h"

namespace {

using picture::kScreenHeightPx;
using picture::kScreenWidthPx;
using picture::ScreenImage;
using window::LinearScaler;

constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff;

// Builds a new scaler on each call, so the result can't depend on an earlier frame. The rows are
// packed without gaps: the width is also passed as the row step, counted in pixels.
std::vector<uint32_t> Scaled(const ScreenImage& image, int width, int height) {
    LinearScaler scaler;
    scaler.set_size(width, height);
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    scaler.scale(image, out.data(), width);
    return out;
}

// Index 1 fills the left or upper half and index 2 the rest, so there is a single straight edge
// and only two palette entries matter.
ScreenImage RedBlueImage(bool split_columns) {
    ScreenImage image;
    image.palette[1] = {255, 0, 0};
    image.palette[2] = {0, 0, 255};
    for (int y = 0; y < kScreenHeightPx; ++y)
        for (int x = 0; x < kScreenWidthPx; ++x)
            image.pixels[size_t(y) * kScreenWidthPx + size_t(x)] =
                (split_columns ? x < kScreenWidthPx / 2 : y < kScreenHeightPx / 2) ? 1 : 2;
    return image;
}

TEST(LinearScaler, AtItsOwnSizeGivesThePictureAndAUniformPictureStaysUniformAtAnySize) {
    ScreenImage image;
    // Neighbours must differ, or blending them would go unnoticed. Along a run the index steps by
    // 7 modulo 16: 0, 7, 14, 5. Since 720 * 7 is a multiple of 16, the i / 720 term is what makes
    // pixels 720 apart differ, by one.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint8_t((i * 7 + i / 720) & 15);
    for (int i = 0; i < 16; ++i)
        image.palette[size_t(i)] = {uint8_t(i * 16), uint8_t(i), uint8_t(255 - i)};
    std::vector<uint32_t> packed(image.pixels.size());
    picture::ToXrgb8888(image, packed.data(), kScreenWidthPx);
    EXPECT_EQ(Scaled(image, kScreenWidthPx, kScreenHeightPx), packed);

    // Relies on a new image's pixels all being index 0; 10, 200, 30 then packs to 0x0ac81e.
    ScreenImage uniform;
    uniform.palette[0] = {10, 200, 30};
    for (const auto& [width, height] :
         {std::pair{960, 720}, {1001, 577}, {161, 120}, {2880, 2160}}) {
        const std::vector<uint32_t> out = Scaled(uniform, width, height);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x0ac81eu), long(out.size())) << width;
    }
}

TEST(LinearScaler, BlendsAnEdgeOverTheOutputPixelsThatStraddleItAndNoMore) {
    for (const bool columns : {true, false}) {
        const int width = 960, height = 720;
        const std::vector<uint32_t> out = Scaled(RedBlueImage(columns), width, height);
        // Along the edge's line: red, then at most two blends fading into blue, then blue.
        const int length = columns ? width : height;
        // Lets one loop serve both directions: `along` crosses the edge, `across` picks the line
        // to follow.
        auto at = [&](int along, int across) {
            return columns ? out[size_t(across) * width + size_t(along)]
                           : out[size_t(along) * width + size_t(across)];
        };
        for (int across : {0, 333, (columns ? height : width) - 1}) {
            int mixed = 0;
            uint32_t last_red = 0xff;
            for (int i = 0; i < length; ++i) {
                const uint32_t c = at(i, across);
                const uint32_t red = c >> 16, blue = c & 0xff;
                // Blue must gain what red loses; the tolerance of 1 leaves room for rounding, as
                // in 127 + 127 = 254.
                EXPECT_NEAR(double(red + blue), 255, 1) << i;
                EXPECT_EQ(c & 0xff00, 0u) << i;
                EXPECT_LE(red, last_red) << i;
                last_red = red;
                if (c != kRed && c != kBlue) ++mixed;
            }
            // A plain nearest-pixel copy would have no mixed pixel and fail here.
            EXPECT_GE(mixed, 1) << columns;
            EXPECT_LE(mixed, 2) << columns;
            EXPECT_EQ(at(0, across), kRed);
            EXPECT_EQ(at(length - 1, across), kBlue);
        }
    }
}

TEST(LinearScaler, EachFrameTakesItsOwnPalette) {
    ScreenImage image = RedBlueImage(true);
    LinearScaler scaler;
    scaler.set_size(1000, 750);
    std::vector<uint32_t> out(1000 * 750);
    // Gives the scaler a red frame first, so that anything it kept from that palette would spoil
    // the comparison with a fresh scaler below.
    scaler.scale(image, out.data(), 1000);
    image.palette[1] = {0, 255, 0};
    scaler.scale(image, out.data(), 1000);
    EXPECT_EQ(out, Scaled(image, 1000, 750));
    EXPECT_EQ(out.front(), 0x00ff00u);
}

}  // namespace

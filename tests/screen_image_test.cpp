/*
 * Draws text frames into a 720 by 400 image of colour numbers and checks single scan lines, the
 * packing of pixels into 32-bit formats, the cached drawing, the blink timing and the scaling to a
 * window. The image keeps colour numbers and palette apart, so a change of colours alone need not
 * redraw the cells. RenderScreen, which draws from scratch, also serves as the reference for
 * RenderCache.
 */
#include "picture/screen_image.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/frame.h"
#include "picture/render_cache.h"
#include "picture/sharp_scaling.h"
#include "picture/vga_timing.h"

namespace {

using picture::BlinkPhases;
using picture::ScreenImage;

constexpr BlinkPhases kOn{true, true};
constexpr BlinkPhases kOff{false, false};

pc::Frame BlankFrame() {
    pc::Frame frame;
    for (pc::TextCell& cell : frame.cells) cell = {' ', 0x07};
    // Each colour is a different grey, so no two palette entries look the same and a wrong entry
    // changes the image.
    for (int i = 0; i < 16; ++i) frame.colors[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    frame.cursor_start = 0x20;  // hidden
    return frame;
}

// One scan line of the cells (column0 .. column0+count-1) of a row, as colour digits.
std::string ScanLine(const ScreenImage& image, int row0, int line, int column0, int count) {
    // A cell is 9 pixels wide and 16 lines high. The digits are colour numbers, not colours, so
    // the expected strings do not depend on the palette.
    std::string text;
    for (int x = column0 * 9; x < (column0 + count) * 9; ++x)
        text += "0123456789ABCDEF"[image.at(x, row0 * 16 + line)];
    return text;
}

TEST(ScreenImage, LineCharactersJoinAcrossCellsAndOthersKeepTheirGap) {
    pc::Frame frame = BlankFrame();
    frame.cells[0] = {0xC4, 0x1F};
    frame.cells[1] = {0xC4, 0x1F};
    frame.cells[2] = {0xFE, 0x1F};
    frame.cells[3] = {0xFE, 0x1F};
    ScreenImage image;
    picture::RenderScreen(frame, kOn, image);
    EXPECT_EQ(ScanLine(image, 0, 7, 0, 2), "FFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(ScanLine(image, 0, 6, 0, 2), "111111111111111111");
    // Each cell reads 1FFFFF111. Its ninth pixel is background, while the line character 0xC4
    // above carries its eighth pixel on into the ninth and so meets the next cell.
    EXPECT_EQ(ScanLine(image, 0, 7, 2, 2), "1FFFFF1111FFFFF111");
    EXPECT_EQ(image.palette[15], (pc::Rgb8{61, 61, 61}));  // colour 15 = 15*255/63 rounded
}

TEST(ScreenImage, BlinkingCharactersVanishInTheOffPhase) {
    pc::Frame frame = BlankFrame();
    frame.cells[0] = {0xDB, 0x9E};  // blinking yellow on blue
    frame.cells[1] = {0xDB, 0x1E};
    ScreenImage on, off;
    picture::RenderScreen(frame, kOn, on);
    picture::RenderScreen(frame, kOff, off);
    EXPECT_EQ(ScanLine(on, 0, 3, 0, 2), "EEEEEEEEEEEEEEEEEE");
    // The second cell has the same colours without the blink bit and must stay. In the off phase
    // the first shows its background, colour 1, not black.
    EXPECT_EQ(ScanLine(off, 0, 3, 0, 2), "111111111EEEEEEEEE");
}

TEST(ScreenImage, CursorCoversItsScanLinesInTheCellsForegroundWhileOn) {
    pc::Frame frame = BlankFrame();
    frame.cells[5 * 80 + 10] = {'A', 0x4C};
    frame.cursor_column = 10;
    frame.cursor_row = 5;
    struct Case {
        uint8_t start, end;
        BlinkPhases phases;
        std::string line13, line14, line15;
    };
    const std::string cursor = "CCCCCCCCC", none = "444444444";
    const Case cases[] = {
        {14, 15, kOn, none, cursor, cursor},    // underline
        {14, 15, kOff, none, none, none},       // blink's off phase
        {0x2E, 15, kOn, none, none, none},      // start bit 5: disabled
        {15, 14, kOn, none, none, none},        // start after end: no cursor on a VGA
        {13, 31, kOn, cursor, cursor, cursor},  // end beyond the cell stops at its bottom
    };
    for (const Case& c : cases) {
        frame.cursor_start = c.start;
        frame.cursor_end = c.end;
        ScreenImage image;
        picture::RenderScreen(frame, c.phases, image);
        EXPECT_EQ(ScanLine(image, 5, 13, 10, 1), c.line13) << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(ScanLine(image, 5, 14, 10, 1), c.line14) << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(ScanLine(image, 5, 15, 10, 1), c.line15) << int(c.start) << "-" << int(c.end);
        EXPECT_EQ(ScanLine(image, 5, 12, 10, 1), none);
    }
}

TEST(ScreenImage, PacksPixelsThroughThePalette) {
    pc::Frame frame = BlankFrame();
    // Green 32 expands to 32*255/63 = 129.5, rounded to 130 or 82 hex, which gives FF8200.
    frame.colors[4] = {63, 32, 0};
    frame.cells[0] = {' ', 0x40};
    ScreenImage image;
    picture::RenderScreen(frame, kOn, image);
    std::vector<uint32_t> xrgb(720 * 400);
    picture::ToXrgb8888(image, xrgb.data(), 720);
    std::vector<uint8_t> rgba(720 * 400 * 4);
    picture::ToRgba8888(image, rgba.data());
    EXPECT_EQ(xrgb[0], 0xFF8200u);
    EXPECT_EQ(xrgb[9], 0x000000u);
    EXPECT_EQ(xrgb[15 * 720 + 8], 0xFF8200u);
    const size_t lit = (15 * 720 + 8) * 4, unlit = 9 * 4;
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + lit, rgba.begin() + lit + 4),
              (std::vector<uint8_t>{0xFF, 0x82, 0x00, 0xFF}));
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + unlit, rgba.begin() + unlit + 4),
              (std::vector<uint8_t>{0, 0, 0, 0xFF}));
}

// The cache's image after each change is the one a full draw makes, whichever part of
// the frame changed: colours alone (drawn as a palette change), cells (drawn alone, the
// cursor over them again), cursor, phases.
TEST(RenderCache, EachChangeGivesTheImageAFullDrawGives) {
    pc::Frame start = BlankFrame();
    start.cells[0] = {'A', 0x1F};
    start.cells[81] = {'B', 0x84};  // blinking
    start.cursor_start = 14;
    start.cursor_end = 15;
    struct Change {
        const char* what;
        void (*apply)(pc::Frame&);
        BlinkPhases phases;
    };
    // The changes build on one another, so their order matters: the cursor must have moved to
    // column 3 before the cell at index 3 is the one under it, and the off phase stays for the
    // entries after it.
    const Change changes[] = {
        {"colours only",
         [](pc::Frame& f) {
             f.colors[1] = {63, 0, 0};
         },
         kOn},
        {"colours again",
         [](pc::Frame& f) {
             f.colors[15] = {0, 63, 0};
         },
         kOn},
        {"a cell",
         [](pc::Frame& f) {
             f.cells[2] = {'C', 0x2E};
         },
         kOn},
        {"the cursor moved", [](pc::Frame& f) { f.cursor_column = 3; }, kOn},
        {"the cell under the cursor",
         [](pc::Frame& f) {
             f.cells[3] = {'D', 0x4A};
         },
         kOn},
        {"cells and colours at once",
         [](pc::Frame& f) {
             f.cells[0] = {'E', 0x1F};
             f.cells[1999] = {'F', 0x71};
             f.colors[7] = {9, 9, 9};
         },
         kOn},
        {"the phases", [](pc::Frame&) {}, kOff},
        {"colours, in the off phase",
         [](pc::Frame& f) {
             f.colors[4] = {1, 2, 3};
         },
         kOff},
        {"the cursor hidden", [](pc::Frame& f) { f.cursor_start = 0x20; }, kOff},
    };
    picture::RenderCache cache(picture::RenderCache::Kind::kImage);
    pc::Frame frame = start;
    ASSERT_TRUE(cache.take(frame, kOn));
    for (const Change& change : changes) {
        change.apply(frame);
        EXPECT_TRUE(cache.take(frame, change.phases)) << change.what;
        ScreenImage drawn;
        picture::RenderScreen(frame, change.phases, drawn);
        EXPECT_TRUE(cache.image() == drawn) << change.what;
        // Taking the same frame and phases again must report no change, otherwise a caller would
        // present an identical image.
        EXPECT_FALSE(cache.take(frame, change.phases)) << change.what << ", taken again";
    }
}

TEST(VgaTiming, FramesAtSeventyHertzAndBlinksEverySixteenFrames) {
    EXPECT_EQ(picture::VgaFrameAt(0), 0);
    EXPECT_EQ(picture::VgaFrameAt(14'268), 0);
    EXPECT_EQ(picture::VgaFrameAt(14'269), 1);  // 1 / 70.086 Hz = 14268.3 us
    EXPECT_EQ(picture::VgaFrameAt(1'000'000), 70);
    EXPECT_EQ(picture::VgaFrameAt(100'000'000), 7008);
    for (int64_t frame : {1, 69, 70, 7008, 123456}) {
        // The start is the first whole microsecond inside the frame, so one microsecond earlier
        // still belongs to the frame before. Rounding it down would break this: frame 1 starts at
        // 14269, not 14268.
        EXPECT_EQ(picture::VgaFrameAt(picture::VgaFrameStartUs(frame)), frame);
        EXPECT_EQ(picture::VgaFrameAt(picture::VgaFrameStartUs(frame) - 1), frame - 1);
    }
    // Sampled at frames 0, 8, 16, 24 and 32: sixteen frames on, sixteen off, then on again.
    const bool want_on[] = {true, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(picture::BlinkPhasesAt(i * 8).cursor_on, want_on[i]) << i * 8;
        EXPECT_EQ(picture::BlinkPhasesAt(i * 8).characters_on, want_on[i]) << i * 8;
    }
    EXPECT_TRUE(picture::BlinkPhasesAt(15).cursor_on);
    EXPECT_FALSE(picture::BlinkPhasesAt(16).cursor_on);
    EXPECT_TRUE(picture::BlinkPhasesAt(32).characters_on);
}

TEST(SharpScaling, FitsTheLargest4x3RectangleAndPrescalesByWholeFactors) {
    struct Case {
        int width, height;
        picture::SharpScaling want;
    };
    // The last two numbers are the size divided by 720 and 400, rounded up. For 1920x1080 the
    // picture is 1080*4/3 = 1440 wide, with (1920-1440)/2 = 240 on the left; 1440/720 is 2, and
    // 1080/400 = 2.7 becomes 3. An empty window gives an empty rectangle, but the factors stay at
    // 1.
    const Case cases[] = {
        {960, 720, {0, 0, 960, 720, 2, 2}},
        {1920, 1080, {240, 0, 1440, 1080, 2, 3}},  // pillarboxed
        {800, 800, {0, 100, 800, 600, 2, 2}},      // letterboxed
        {720, 540, {0, 0, 720, 540, 1, 2}},
        {720, 400, {93, 0, 533, 400, 1, 1}},
        {2880, 2160, {0, 0, 2880, 2160, 4, 6}},
        {0, 100, {0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture::FitSharp4x3(c.width, c.height), c.want) << c.width << "x" << c.height;
}

}  // namespace

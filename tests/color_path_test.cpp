#include "picture/color_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/vga.h"

namespace {

pc::Rgb8 Rgb(uint32_t hex) {
    return {static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
            static_cast<uint8_t>(hex)};
}

void SetDac(pc::Machine& machine, int index, uint8_t r, uint8_t g, uint8_t b) {
    machine.out_port(pc::kPortDacWriteIndex, static_cast<uint8_t>(index));
    machine.out_port(pc::kPortDacData, r);
    machine.out_port(pc::kPortDacData, g);
    machine.out_port(pc::kPortDacData, b);
}

// The table every front end colours by: attribute colour -> palette register -> DAC -> RGB8.
TEST(ColorPath, AttributeColoursAtPowerOnAndAfterDacWrites) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    const uint32_t power_on[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    pc::Frame frame = pc::SampleFrame(machine.vga());
    for (int color = 0; color < 16; ++color)
        EXPECT_EQ(picture::AttributeColorRgb8(frame, color), Rgb(power_on[color])) << color;

    // Colour 6 lives in DAC 20 and colour 8 in DAC 56; DAC 6 shows no attribute colour.
    SetDac(machine, 20, 63, 0, 1);
    SetDac(machine, 56, 32, 16, 8);
    SetDac(machine, 6, 63, 63, 63);
    SetDac(machine, 0, 1, 2, 62);
    frame = pc::SampleFrame(machine.vga());
    uint32_t changed[16];
    std::copy(std::begin(power_on), std::end(power_on), changed);
    changed[6] = 0xFF0004;
    changed[8] = 0x824120;
    changed[0] = 0x0408FB;
    const picture::Palette8 palette = picture::FramePalette8(frame);
    for (int color = 0; color < 16; ++color) {
        EXPECT_EQ(picture::AttributeColorRgb8(frame, color), Rgb(changed[color])) << color;
        EXPECT_EQ(palette[color], Rgb(changed[color])) << color;
    }
}

// The 6-to-8-bit rule over its whole input, against a slow reference: the 8-bit value
// nearest to c * 255 / 63, found by search (no c lies halfway between two of them).
TEST(ColorPath, EverySixBitComponentExpandsToTheNearestEightBitValue) {
    for (int c = 0; c < 64; ++c) {
        int nearest = 0;
        for (int v = 1; v < 256; ++v)
            if (std::abs(v * 63 - c * 255) < std::abs(nearest * 63 - c * 255)) nearest = v;
        EXPECT_EQ(pc::Expand6To8(static_cast<uint8_t>(c)), nearest) << c;
    }
    // The EGA levels of the power-on palette land on the standard 8-bit ones.
    EXPECT_EQ(pc::Expand6To8(21), 0x55);
    EXPECT_EQ(pc::Expand6To8(42), 0xAA);
    EXPECT_EQ(pc::Expand6To8(63), 0xFF);
}

TEST(ColorPath, BlinkBitHidesTheForegroundInItsOffPhaseAndNeverBrightensTheBackground) {
    struct Case {
        uint8_t attribute;
        bool blink_on;
        uint8_t foreground, background;
    };
    const Case cases[] = {
        {0x1E, true, 14, 1}, {0x1E, false, 14, 1},  // no blink bit: same in both phases
        {0x9E, true, 14, 1}, {0x9E, false, 1, 1},   // blinking: gone in the off phase
        {0xF0, true, 0, 7},  {0xF0, false, 7, 7},   // background from bits 4-6 only
        {0x70, true, 0, 7},  {0x8F, false, 0, 0},
    };
    for (const Case& c : cases) {
        const picture::CellColors colors = picture::AttributeCellColors(c.attribute, c.blink_on);
        EXPECT_EQ(colors.foreground, c.foreground) << std::hex << int(c.attribute) << c.blink_on;
        EXPECT_EQ(colors.background, c.background) << std::hex << int(c.attribute) << c.blink_on;
    }
}

}  // namespace

/*
 * Checks the DAC colour routines against the emulated VGA. One test sends values through the write
 * and read routines and compares them; the other watches which entries a palette reset writes,
 * then looks at the entries themselves.
 */
#include "palette/dac.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/vga.h"

namespace {

struct DacFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    palette::Dac dac{machine};
};

TEST_F(DacFixture, ReadsBackEveryComponentValueItWrote) {
    for (uint8_t index : {0, 7, 20, 63, 255}) {
        for (uint8_t value = 0; value < 64; ++value) {
            // The three components mostly differ, so swapped channels show up: value 40 gives 40,
            // 23, 20.
            const uint8_t red = value, green = 63 - value, blue = value / 2;
            dac.SetDacColor(index, red, green, blue);
            // 99 lies outside the 0 to 63 range, so a component that was not read back cannot
            // pass.
            uint8_t r = 99, g = 99, b = 99;
            dac.GetDacColor(index, r, g, b);
            EXPECT_EQ((palette::DacColor{r, g, b}), (palette::DacColor{red, green, blue}))
                << "entry " << int(index) << " value " << int(value);
        }
    }
}

TEST_F(DacFixture, ResetWritesTheSixteenTextEntriesInOrderAndNothingElse) {
    for (int i = 0; i < 256; ++i) dac.SetDacColor(static_cast<uint8_t>(i), 1, 2, 3);
    std::vector<int> written;
    // Watching starts after the fill above, so the list holds the writes of the reset alone.
    const pc::Subscription dac_watch =
        machine.vga().add_dac_observer([&](int index, pc::Rgb6) { written.push_back(index); });

    dac.ResetTextPalette();

    // Text colour 6 sits in entry 20 and colours 8 to 15 in 56 to 63; the rest use their own
    // number.
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63}));
    for (int untouched : {6, 8, 19, 55, 64, 255})
        EXPECT_EQ(machine.vga().dac_entry(untouched), (pc::Rgb6{1, 2, 3})) << untouched;
    EXPECT_EQ(machine.vga().attribute_color(6), (pc::Rgb6{42, 21, 0}));  // brown
    // The standard colours are those the BIOS loads for text mode.
    for (int color = 0; color < 16; ++color)
        EXPECT_EQ(machine.vga().attribute_color(color),
                  pc::PowerOnDacColor(pc::Vga::palette_register(color)))
            << "text colour " << color;
}

}  // namespace

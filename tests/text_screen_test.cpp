/*
 * Checks the text screen against a simulated machine: cell offsets, reads limited to the console's
 * window, single word stores, and the choice of video segment. The fixture builds a clock, a
 * machine and a screen anew for each test, and the tests change the state through the machine's
 * console and VGA, then compare what the screen returns with what video memory holds. Columns and
 * rows given to the screen count from 1, while those given to displayed_cell count from 0.
 */
#include "textscreen/text_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "pc/program_image.h"
#include "pc/vga.h"

namespace {

using textscreen::TextScreen;

// The order of the members matters: the machine is built on the clock and the screen on the
// machine.
struct ScreenFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    TextScreen screen{machine};

    ScreenFixture() { screen.InitTextScreen(); }
    // Video memory, bypassing the window test.
    uint8_t memory(uint16_t segment, int column, int row) {
        // The character is the first byte of a cell's two, so column 3, row 4 is read at ((3 * 80)
        // + 2) * 2 = 484.
        return machine.vga().read_byte(segment,
                                       static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
    }
};

TEST(CellOffset, SixteenBitArithmeticWithOverflowChecks) {
    struct Case {
        uint8_t column, row;
        uint16_t offset;
    };
    // Column 0 of row 2 is no error: 80 + 0 - 1 = 79, doubled 158, the last cell of row 1. Only a
    // result below zero on the way overflows, as the next loop shows.
    for (const Case& c : {Case{1, 1, 0}, Case{80, 25, 3998}, Case{1, 2, 160}, Case{255, 255, 41148},
                          Case{0, 2, 158}})
        EXPECT_EQ(TextScreen::CellOffset(c.column, c.row), c.offset)
            << int(c.column) << "," << int(c.row);
    for (const auto& [column, row] : {std::pair{1, 0}, std::pair{80, 0}, std::pair{0, 1}}) {
        try {
            TextScreen::CellOffset(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
            ADD_FAILURE() << "no overflow for " << column << "," << row;
        } catch (const pc::RunTimeErrorUnwind& error) {
            EXPECT_EQ(error.code, 215);
            EXPECT_EQ(error.address, pc::image::kCellOffsetOverflow);
        }
    }
}

TEST_F(ScreenFixture, GetCellReadsOnlyInsideTheConsolesWindow) {
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) screen.PutCell(column, row, 'X');
    // The last cell gets its own letter, so that reading it proves the window's far corner is
    // included.
    screen.PutCell(80, 25, 'Z');
    struct Case {
        uint8_t column, row, want;
    };
    // Column 81 of row 1 has offset 160, where row 2 starts and an X stands; the blank can
    // therefore only come from the window test.
    for (const Case& c :
         {Case{81, 1, ' '}, Case{1, 26, ' '}, Case{0, 0, ' '}, Case{80, 25, 'Z'}, Case{1, 1, 'X'}})
        EXPECT_EQ(screen.GetCell(c.column, c.row), c.want) << int(c.column) << "," << int(c.row);

    machine.console().SetWindow(10, 5, 20, 8);
    // The window's edges belong to it: columns 10 and 20 read the X, columns 9 and 21 do not.
    for (const Case& c : {Case{9, 6, ' '}, Case{10, 5, 'X'}, Case{20, 8, 'X'}, Case{21, 8, ' '},
                          Case{15, 4, ' '}, Case{15, 9, ' '}})
        EXPECT_EQ(screen.GetCell(c.column, c.row), c.want) << int(c.column) << "," << int(c.row);
}

TEST_F(ScreenFixture, PutCellIsOneWordStoreAnywhereWithTheAttributeOfTheMoment) {
    std::vector<pc::TextCell> stores;
    const pc::Subscription cell_watch = machine.vga().add_cell_observer(
        [&](int, int, pc::TextCell cell) { stores.push_back(cell); });
    machine.console().SetWindow(10, 5, 20, 8);
    machine.console().TextColor(14);
    machine.console().TextBackground(1);

    screen.PutCell(2, 2, 'a');  // outside the window
    machine.console().TextColor(3);
    screen.PutCell(80, 25, 'b');

    // Two stores for two calls: a character and an attribute written apart would have been noted
    // as more.
    ASSERT_EQ(stores.size(), 2u);
    // Background 1 in the high four bits and colour 14 in the low four make 1Eh; after the change
    // to colour 3 the second cell has 13h.
    EXPECT_EQ(stores[0], (pc::TextCell{'a', 0x1E}));
    EXPECT_EQ(machine.vga().displayed_cell(1, 1), (pc::TextCell{'a', 0x1E}));
    EXPECT_EQ(machine.vga().displayed_cell(79, 24), (pc::TextCell{'b', 0x13}));
    // No scroll: the row above the last is as it was.
    EXPECT_EQ(machine.vga().displayed_cell(79, 23), (pc::TextCell{' ', 0x07}));
    EXPECT_EQ(machine.console().WhereX(), 1);
    EXPECT_EQ(machine.console().WhereY(), 1);
}

TEST_F(ScreenFixture, MonochromeModeUsesSegmentB000) {
    EXPECT_EQ(screen.VideoSegment().segment, pc::kColorTextSegment);
    machine.vga().set_bios_video_mode(7);
    EXPECT_EQ(screen.QueryVideoSegment(), pc::kMonoTextSegment);
    // The fixture's call came before the mode change, so the screen is initialised again before
    // its stored segment is checked.
    screen.InitTextScreen();
    EXPECT_EQ(screen.VideoSegment(), (pc::FarPtr{pc::kMonoTextSegment, 0}));

    screen.PutCell(3, 4, 'M');
    EXPECT_EQ(memory(pc::kMonoTextSegment, 3, 4), 'M');
    EXPECT_EQ(memory(pc::kColorTextSegment, 3, 4), ' ');
    EXPECT_EQ(screen.GetCell(3, 4), 'M');

    // Only the query is repeated here, without initialising the screen again, so it has to look at
    // the mode at each call.
    for (uint8_t mode : {0, 2, 3, 6, 8}) {
        machine.vga().set_bios_video_mode(mode);
        EXPECT_EQ(screen.QueryVideoSegment(), pc::kColorTextSegment) << int(mode);
    }
}

}  // namespace

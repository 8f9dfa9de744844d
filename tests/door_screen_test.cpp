// What the door adds to the terminal's screen encoder: CP437 bytes, CTerm's palette
// strings ended by ST, and the nearest of the 16 ANSI colours.

#include <gtest/gtest.h>

#include <string>

#include "pc/vga.h"
#include "power_on_frame.h"
#include "terminal/glyph_table.h"
#include "terminal/screen_encoder.h"

namespace door {
namespace {

using velvet_test::PowerOnFrame;

TEST(DoorScreen, Cp437GlyphsAreTheirOwnBytesAndControlsAreNeverSent) {
    const terminal::GlyphTable table = terminal::GlyphTable::cp437();
    EXPECT_FALSE(table.utf8());
    EXPECT_EQ(table[0xB3].bytes, "\xB3");
    EXPECT_EQ(table[0xCD].bytes, "\xCD");
    EXPECT_EQ(table[0xFE].bytes, "\xFE");
    EXPECT_EQ(table['A'].bytes, "A");
    for (const int control : {0x01, 0x07, 0x08, 0x0A, 0x0C, 0x0D, 0x1B, 0x7F})
        EXPECT_EQ(table[static_cast<uint8_t>(control)].bytes, "?") << control;

    terminal::ScreenEncoder encoder(terminal::ColorMode::kPalette);
    encoder.set_synchronized(false);
    encoder.set_glyphs(table);
    pc::Frame frame = PowerOnFrame();
    frame.cells[0] = {0xCD, 0x0F};
    std::string bytes;
    encoder.encode(frame, bytes);
    EXPECT_NE(bytes.find('\xCD'), std::string::npos);
    EXPECT_EQ(bytes.find("\xE2\x95\x90"), std::string::npos);  // no UTF-8 of ═
}

TEST(DoorScreen, CtermGetsEveryChangedEntryInOneStringEndedByST) {
    terminal::ScreenEncoder encoder(terminal::ColorMode::kPalette);
    encoder.set_synchronized(false);
    encoder.set_palette_sequences(terminal::PaletteSequences::kOsc4Packed);
    pc::Frame frame = PowerOnFrame();
    frame.cells[0] = {'V', 0x0E};
    std::string first;
    encoder.encode(frame, first);
    EXPECT_EQ(first.find('\x07'), std::string::npos);
    ASSERT_EQ(first.find("\x1b]4;0;rgb:00/00/00;1;rgb:00/00/aa;"), first.find("\x1b]4;"));
    EXPECT_NE(first.find(";15;rgb:ff/ff/ff\x1b\\"), std::string::npos);

    // A palette step of the show: two entries change, the cells stay.
    frame.colors[14] = {10, 50, 60};
    frame.colors[3] = {0, 0, 1};
    std::string step;
    encoder.encode(frame, step);
    EXPECT_EQ(step, "\x1b]4;3;rgb:00/00/04;14;rgb:28/ca/f3\x1b\\");
}

TEST(DoorScreen, SixteenColoursAreTheNearestAndBackgroundsTheNearestOfEight) {
    terminal::ScreenEncoder encoder(terminal::ColorMode::kAnsi16);
    encoder.set_synchronized(false);
    pc::Frame frame = PowerOnFrame();
    frame.colors[1] = {63, 20, 20};  // light red: bright red, SGR 91
    frame.colors[2] = {63, 63, 20};  // yellow as a background: light grey, nearest of eight
    frame.colors[3] = {1, 1, 40};    // near blue: SGR 34
    frame.cells[0] = {'x', 0x21};
    frame.cells[1] = {'y', 0x03};
    std::string bytes;
    encoder.encode(frame, bytes);
    EXPECT_NE(bytes.find("\x1b[0;91;47mx\x1b[34;40my"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("38;"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b]4"), std::string::npos);
    EXPECT_STREQ(terminal::ColorModeName(terminal::ColorMode::kAnsi16), "ansi16");
}

// CTerm keeps SGR 90-97 bright for a later 30-37 until SGR 22: a change from a bright
// foreground to a normal one says 22; another terminal's output stays as it was.
TEST(DoorScreen, ABrightToNormalForegroundSaysNormalIntensityFirst) {
    for (const bool sticks : {true, false}) {
        SCOPED_TRACE(sticks);
        terminal::ScreenEncoder encoder(terminal::ColorMode::kPalette);
        encoder.set_synchronized(false);
        encoder.set_bright_sticks(sticks);
        pc::Frame frame = PowerOnFrame();
        frame.cells[0] = {'V', 0x0A};  // bright green
        frame.cells[1] = {'c', 0x02};  // green
        frame.cells[2] = {'x', 0x0A};
        std::string bytes;
        encoder.encode(frame, bytes);
        const size_t first = bytes.find("92;40mV");
        ASSERT_NE(first, std::string::npos) << bytes;
        const std::string second = sticks ? "\x1b[22;32mc" : "\x1b[32mc";
        EXPECT_EQ(bytes.substr(first + 7, second.size()), second) << bytes;
        EXPECT_NE(bytes.find("\x1b[92mx"), std::string::npos) << bytes;
    }
}

// A caller's 24-row screen: the model's last row is never painted, and the hand-back
// stays on the rows the caller has.
TEST(DoorScreen, ARowsShownLimitKeepsTheLastRowOut) {
    terminal::ScreenEncoder encoder(terminal::ColorMode::kTruecolor);
    encoder.set_synchronized(false);
    encoder.set_rows_shown(24);
    pc::Frame frame = PowerOnFrame();
    for (int column = 0; column < pc::kTextColumns; ++column) {
        frame.cells[23 * pc::kTextColumns + column] = {'a', 0x1F};
        frame.cells[24 * pc::kTextColumns + column] = {'z', 0x1F};
    }
    std::string bytes;
    encoder.encode(frame, bytes);
    EXPECT_NE(bytes.find('a'), std::string::npos);
    EXPECT_EQ(bytes.find('z'), std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[25"), std::string::npos);
    frame.cells[24 * pc::kTextColumns] = {'y', 0x1F};
    EXPECT_FALSE(encoder.would_change(frame));
    std::string end;
    encoder.finish(end);
    EXPECT_EQ(end.find("\x1b[25"), std::string::npos) << end;
    EXPECT_NE(end.find("\r\n"), std::string::npos) << end;  // under row 24, scrolled
}

}  // namespace
}  // namespace door

/*
 * Feeds the bytes that ScreenEncoder produces for a frame into a virtual terminal and compares
 * what that terminal then shows with the frame, cell by cell. The encoder sends differences from
 * what it sent before, so encoder and terminal must live side by side and the terminal must be fed
 * each encoded string in order. Beyond the picture, the tests count glyphs, colour settings and
 * cursor moves, or compare the bytes themselves, to hold the output to its expected size. The
 * colour mapping that the encoder and the expected values both rest on is checked separately,
 * against a search of the 256-colour table.
 */
#include "terminal/screen_encoder.h"

#include <gtest/gtest.h>

#include <random>

#include "pc/vga.h"
#include "power_on_frame.h"
#include "terminal/color_cube.h"
#include "terminal/cp437.h"
#include "virtual_terminal.h"

namespace {

using terminal::ColorMode;
using terminal::ScreenEncoder;
using testing_terminal::VirtualTerminal;
using velvet_test::PowerOnFrame;

constexpr ColorMode kAllModes[] = {ColorMode::kTruecolor, ColorMode::kIndexed256,
                                   ColorMode::kIndexed16, ColorMode::kIndexed8,
                                   ColorMode::kPalette};

// The colour a terminal in `mode` shows for attribute colour `color` of `frame`.
pc::Rgb8 ExpectedColor(const VirtualTerminal& terminal, ColorMode mode, const pc::Frame& frame,
                       int color, bool background) {
    // The frame holds 6-bit DAC colours and the terminal works in 8 bits, so the comparison starts
    // from the expanded colour: 21 of 63 becomes 85 of 255.
    const pc::Rgb8 exact = pc::Expand(frame.colors[color]);
    if (mode == ColorMode::kIndexed256)
        return terminal::Xterm256Color(terminal::Nearest256Color(exact));
    // This test must stand before the next one, which also accepts kIndexed8. Backgrounds in that
    // mode are limited to the first eight entries, while its foregrounds fall through to the
    // choice among sixteen.
    if (mode == ColorMode::kIndexed8 && background)
        return terminal.palette(terminal::Nearest8Color(exact));
    if (mode == ColorMode::kIndexed16 || mode == ColorMode::kIndexed8)
        return terminal.palette(terminal::Nearest16Color(exact));
    // Truecolor sends the colour itself. Palette mode redefines the terminal's entries, so a cell
    // resolved through them must also give the exact colour, with no rounding to a neighbour.
    return exact;
}

// The terminal shows `frame` in rows origin_row.. and leaves every other row alone.
void ExpectShows(const VirtualTerminal& terminal, ColorMode mode, int origin_row,
                 const pc::Frame& frame, const std::string& context) {
    // The message is built only when the assertion fails, so front() is not called on an empty
    // list. A failed ASSERT leaves this helper but not the test that called it; a caller that must
    // stop has to ask HasFatalFailure().
    ASSERT_TRUE(terminal.errors().empty()) << context << ": " << terminal.errors().front();
    // A synchronized update left open would make a real terminal hold the picture back, so it must
    // be closed by the end of each encoded string.
    ASSERT_FALSE(terminal.in_sync()) << context;
    // origin_row counts from 1 as in terminal escape sequences, while the cell coordinates count
    // from 0. With origin 4 this loop covers rows 0 to 2 and the frame begins at row 3.
    for (int row0 = 0; row0 < origin_row - 1; ++row0)
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0)
            ASSERT_FALSE(terminal.cell(column0, row0).touched) << context << " above the region";
    for (int row0 = 0; row0 < pc::kTextRows; ++row0) {
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0) {
            // The attribute byte holds the foreground in bits 0-3, the background in bits 4-6 and
            // blink in bit 7. For example 0x9E is blinking colour 14 on colour 1, because the
            // blink bit is masked out of the background.
            const pc::TextCell want = frame.cell(column0, row0);
            const testing_terminal::Cell& got = terminal.cell(column0, origin_row - 1 + row0);
            const std::string where = context + " at column " + std::to_string(column0 + 1) +
                                      " row " + std::to_string(row0 + 1);
            ASSERT_EQ(got.code_point, terminal::Cp437CodePoint(want.character)) << where;
            ASSERT_EQ(terminal.resolve(got.background),
                      ExpectedColor(terminal, mode, frame, (want.attribute >> 4) & 7, true))
                << where;
            // A blank shows nothing but its background, which is already checked above. The
            // encoder may leave an outdated foreground or blink on such a cell to save bytes, so
            // comparing those here would reject correct output.
            if (terminal::IsBlankGlyph(want.character)) continue;
            ASSERT_EQ(terminal.resolve(got.foreground),
                      ExpectedColor(terminal, mode, frame, want.attribute & 15, false))
                << where;
            // A foreground in its own background's colour number has no blink to show.
            const bool blinks = (want.attribute & 0x80) != 0 &&
                                (want.attribute & 15) != ((want.attribute >> 4) & 7);
            ASSERT_EQ(got.blink, blinks) << where;
        }
    }
    // The position is compared only for a visible cursor. While it is hidden the encoder may leave
    // it wherever the last glyph was written.
    ASSERT_EQ(terminal.cursor_visible(), frame.cursor_visible()) << context;
    if (frame.cursor_visible()) {
        EXPECT_EQ(terminal.cursor_row(), origin_row - 1 + frame.cursor_row) << context;
        EXPECT_EQ(terminal.cursor_column(), frame.cursor_column) << context;
    }
}

// The show's kinds of change, at random: runs of text, single cells, DAC colours moving
// a step or jumping, the cursor coming and going.
void Mutate(std::mt19937& random, pc::Frame& frame) {
    // Returns 0 to n-1, so n must be positive. A plain remainder of mt19937, whose output the
    // standard fixes, gives the same picks with each standard library; the standard distributions
    // do not promise that.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Zero to three changes per step. Steps without a change matter: they exercise the case where
    // the encoder must send nothing.
    const int changes = pick(4);
    for (int change = 0; change < changes; ++change) {
        switch (pick(6)) {
            case 0: {
                const int start = pick(pc::kScreenCells);
                const int length = 1 + pick(120);
                const auto attribute = static_cast<uint8_t>(pick(256));
                // The run may cross the end of a row, since cells are numbered straight through
                // the screen, but it is cut at the last cell. A start at cell 1990 with length 120
                // writes ten cells.
                for (int i = start; i < start + length && i < pc::kScreenCells; ++i)
                    frame.cells[i] = {static_cast<uint8_t>(pick(256)), attribute};
                break;
            }
            case 1:
                frame.cells[pick(pc::kScreenCells)] = {static_cast<uint8_t>(pick(256)),
                                                       static_cast<uint8_t>(pick(256))};
                break;
            case 2: {
                pc::Rgb6& color = frame.colors[pick(16)];
                // The remainder keeps the value within the DAC's six bits: after 63 comes 0. Steps
                // of one are the changes that may vanish when a mode rounds colours.
                color.green = static_cast<uint8_t>((color.green + 1) % 64);
                break;
            }
            case 3:
                frame.colors[pick(16)] = {static_cast<uint8_t>(pick(64)),
                                          static_cast<uint8_t>(pick(64)),
                                          static_cast<uint8_t>(pick(64))};
                break;
            case 4:
                // This moves the cursor whether or not it is visible, so a later switch to visible
                // must bring the terminal's cursor to a position it was never told about.
                frame.cursor_column = pick(pc::kTextColumns);
                frame.cursor_row = pick(pc::kTextRows);
                break;
            case 5:
                // Bit 5 of the start line hides the cursor; 6 is an ordinary start line that
                // leaves it visible.
                frame.cursor_start = static_cast<uint8_t>(pick(2) ? 0x20 : 6);
                break;
        }
    }
}

TEST(ScreenEncoder, EveryFrameOfARandomRunShowsExactlyInEachMode) {
    for (ColorMode mode : kAllModes) {
        SCOPED_TRACE(terminal::ColorModeName(mode));
        constexpr int kOriginRow = 4;
        // The terminal is taller than the frame on purpose. From origin row 4 the 25 rows end at
        // row 28 of 30, which leaves three rows above that must stay untouched and two below.
        VirtualTerminal terminal(pc::kTextColumns, 30);
        // The 8-colour mode is for terminals that draw bright backgrounds dark (Eterm).
        terminal.set_dark_bright_backgrounds(mode == ColorMode::kIndexed8);
        ScreenEncoder encoder(mode, kOriginRow);
        // The engine is seeded anew for each mode, so all modes go through the same sequence of
        // frames and a failure in one can be compared with the others.
        std::mt19937 random(1996);
        pc::Frame frame = PowerOnFrame();
        for (int step = 0; step < 400; ++step) {
            Mutate(random, frame);
            // The look ahead that spares a wake-up must agree with what encode sends.
            const bool would_change = encoder.would_change(frame);
            // The question has to come before encode, which takes the frame as shown; asked
            // afterwards, it would compare the frame with itself.
            std::string bytes;
            encoder.encode(frame, bytes);
            EXPECT_EQ(would_change, !bytes.empty()) << "frame " << step;
            terminal.feed(bytes);
            ExpectShows(terminal, mode, kOriginRow, frame, "frame " + std::to_string(step));
            // Without this return a single wrong cell would be reported again on the following
            // steps, because an unchanged cell is not sent a second time.
            if (HasFatalFailure()) return;
        }
        EXPECT_EQ(terminal.scrolled_lines(), 0);
    }
}

TEST(ScreenEncoder, RepaintsEverythingAfterInvalidateAndOnAModeChange) {
    VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
    ScreenEncoder encoder(ColorMode::kPalette);
    pc::Frame frame = PowerOnFrame();
    frame.cells[5] = {'A', 0x1E};
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    // The first pass finds the encoder already in kPalette and invalidates it; the second switches
    // the mode. The frame stays the same throughout, so without either call encode would have
    // nothing to send and the glyph count would be 0 instead of a full screen.
    for (ColorMode mode : {ColorMode::kPalette, ColorMode::kTruecolor}) {
        if (mode == encoder.mode())
            encoder.invalidate();
        else
            encoder.set_mode(mode);
        terminal.reset_counters();
        bytes.clear();
        encoder.encode(frame, bytes);
        terminal.feed(bytes);
        EXPECT_EQ(terminal.glyphs_printed(), pc::kScreenCells) << terminal::ColorModeName(mode);
        ExpectShows(terminal, mode, 1, frame, terminal::ColorModeName(mode));
    }
}

TEST(ScreenEncoder, SendsNothingWhenTheTerminalAlreadyShowsTheFrame) {
    struct Case {
        const char* name;
        ColorMode mode;
        void (*change)(pc::Frame&);
    };
    const Case cases[] = {
        {"same frame", ColorMode::kTruecolor, [](pc::Frame&) {}},
        {"same frame", ColorMode::kIndexed256, [](pc::Frame&) {}},
        {"same frame", ColorMode::kPalette, [](pc::Frame&) {}},
        {"hidden cursor moved", ColorMode::kTruecolor,
         [](pc::Frame& f) { f.cursor_column = 40, f.cursor_row = 12; }},
        {"foreground of blanks only", ColorMode::kTruecolor,
         [](pc::Frame& f) {
             f.colors[7] = {1, 2, 3};
         }},
        {"blank glyph swapped for blank", ColorMode::kTruecolor,
         [](pc::Frame& f) {
             // 0x87 differs from 0x07 in the blink bit alone, and character 0 draws as a blank
             // like the space. Neither difference can be seen, so neither may cost a byte.
             f.cells[100] = {0x00, 0x87};
         }},
        {"DAC step inside one cube colour", ColorMode::kIndexed256,
         [](pc::Frame& f) {
             // Red 62 expands to 251 and 63 to 255. With green and blue at 85, both are nearest to
             // cube colour (255,95,95), so the index already sent still holds.
             f.colors[12] = {62, 21, 21};
         }},
    };
    for (const Case& c : cases) {
        ScreenEncoder encoder(c.mode);
        pc::Frame frame = PowerOnFrame();
        frame.cells[0] = {'V', 0x0C};  // colour 12, light red (63,21,21)
        std::string bytes;
        encoder.encode(frame, bytes);
        // This guards the test itself: if the first encode sent nothing, the empty result expected
        // below would prove nothing.
        ASSERT_FALSE(bytes.empty());
        c.change(frame);
        EXPECT_FALSE(encoder.would_change(frame)) << c.name;
        bytes.clear();
        encoder.encode(frame, bytes);
        EXPECT_EQ(bytes, "") << c.name << " in " << terminal::ColorModeName(c.mode);
    }
}

TEST(ScreenEncoder, PaletteModeSendsOnlyTheChangedPaletteEntriesForAColourChange) {
    // One entry per string by default: st applies a string's first entry only, and
    // alacritty drops a string of eight entries or more. CTerm's form packs them.
    struct Case {
        terminal::PaletteSequences sequences;
        const char* bytes;
    };
    const Case cases[] = {
        {terminal::PaletteSequences::kOsc4,
         "\x1b[?2026h\x1b]4;3;rgb:28/51/79\x07\x1b]4;9;rgb:ff/00/ff\x07\x1b[?2026l"},
        {terminal::PaletteSequences::kOsc4Packed,
         "\x1b[?2026h\x1b]4;3;rgb:28/51/79;9;rgb:ff/00/ff\x1b\\\x1b[?2026l"},
    };
    for (const Case& c : cases) {
        VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
        ScreenEncoder encoder(ColorMode::kPalette);
        encoder.set_palette_sequences(c.sequences);
        pc::Frame frame = PowerOnFrame();
        // With the attribute running through 0 to 15, each palette entry is the foreground of some
        // visible glyph, so a missing palette change would show up in the comparison.
        for (int i = 0; i < pc::kScreenCells; ++i)
            frame.cells[i] = {'#', static_cast<uint8_t>(i % 16)};
        std::string bytes;
        encoder.encode(frame, bytes);
        terminal.feed(bytes);
        ExpectShows(terminal, ColorMode::kPalette, 1, frame, "first frame");

        // The DAC values 10, 20 and 30 expand to 40, 81 and 121, which are the hex digits 28/51/79
        // in the expected bytes.
        frame.colors[3] = {10, 20, 30};
        frame.colors[9] = {63, 0, 63};
        bytes.clear();
        encoder.encode(frame, bytes);
        terminal.reset_counters();
        terminal.feed(bytes);
        // The cells refer to palette entries by number, so redefining an entry recolours them in
        // place and no glyph has to be printed again.
        EXPECT_EQ(terminal.glyphs_printed(), 0);
        EXPECT_EQ(bytes, c.bytes);
        ExpectShows(terminal, ColorMode::kPalette, 1, frame, "after the colour change");
    }
}

TEST(ScreenEncoder, TheLinuxConsoleGetsItsOwnPaletteSequences) {
    // Byte for byte, with no synchronized output (the console does not know it).
    VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
    ScreenEncoder encoder(ColorMode::kPalette);
    encoder.set_palette_sequences(terminal::PaletteSequences::kLinuxConsole);
    encoder.set_synchronized(false);
    pc::Frame frame = PowerOnFrame();
    for (int i = 0; i < pc::kScreenCells; ++i) frame.cells[i] = {'#', static_cast<uint8_t>(i % 16)};
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    // Each sequence is ESC ] P, one hex digit for the entry and six for the colour, with no
    // terminator. The fixed length of ten bytes is what ends it.
    const std::string standard =
        "\x1b]P0000000\x1b]P10000aa\x1b]P200aa00\x1b]P300aaaa\x1b]P4aa0000\x1b]P5aa00aa"
        "\x1b]P6aa5500\x1b]P7aaaaaa\x1b]P8555555\x1b]P95555ff\x1b]Pa55ff55\x1b]Pb55ffff"
        "\x1b]Pcff5555\x1b]Pdff55ff\x1b]Peffff55\x1b]Pfffffff";
    // The 6 is the length of the sequence that hides the cursor, which comes first. The palette
    // must follow directly, before any cell is drawn.
    EXPECT_EQ(bytes.substr(0, 6 + standard.size()), "\x1b[?25l" + standard);
    EXPECT_EQ(bytes.find("2026"), std::string::npos);
    ExpectShows(terminal, ColorMode::kPalette, 1, frame, "first frame");

    struct Change {
        int entry;
        pc::Rgb6 color;
    };
    struct Case {
        std::vector<Change> changes;
        const char* bytes;
    };
    // The changes add up, because the frame is not reset between cases. The third case sets entry
    // 15 to the colour the second already gave it and so expects no bytes. Values expand as
    // before: 21 becomes 55 hex, 42 becomes aa and 63 becomes ff.
    const Case cases[] = {
        {{{2, {0, 21, 0}}}, "\x1b]P2005500"},
        {{{10, {0, 0, 0}}, {15, {42, 21, 63}}}, "\x1b]Pa000000\x1b]Pfaa55ff"},
        {{{15, {42, 21, 63}}}, ""},
        {{{0, {63, 63, 63}}, {7, {0, 0, 0}}, {12, {21, 42, 63}}},
         "\x1b]P0ffffff\x1b]P7000000\x1b]Pc55aaff"},
    };
    for (const Case& c : cases) {
        for (const Change& change : c.changes) frame.colors[change.entry] = change.color;
        bytes.clear();
        encoder.encode(frame, bytes);
        EXPECT_EQ(bytes, c.bytes);
        terminal.feed(bytes);
        ExpectShows(terminal, ColorMode::kPalette, 1, frame, c.bytes);
    }
}

TEST(ScreenEncoder, KeepsAttributesAndCursorBetweenCells) {
    VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
    ScreenEncoder encoder(ColorMode::kTruecolor);
    pc::Frame frame = PowerOnFrame();
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    // A blank screen in one attribute: one SGR, one absolute move, for all 2000 cells.
    EXPECT_EQ(terminal.sgr_sequences(), 1);
    EXPECT_EQ(terminal.absolute_moves(), 1);

    // A line of text in the same colours, then two cells a few columns apart.
    const std::string text = "Velvet Circuits";
    for (size_t i = 0; i < text.size(); ++i)
        frame.cells[12 * 80 + 30 + i] = {static_cast<uint8_t>(text[i]), 0x07};
    bytes.clear();
    encoder.encode(frame, bytes);
    terminal.reset_counters();
    terminal.feed(bytes);
    EXPECT_EQ(terminal.sgr_sequences(), 1);  // the foreground, which blanks never needed
    // The 15 letters left the terminal's cursor at column 45, so the first edit is 15 columns
    // back. The cells at 31 and 32 have not changed, but typing them again takes two bytes, fewer
    // than any escape sequence that skips them.
    frame.cells[12 * 80 + 30] = {'v', 0x07};
    frame.cells[12 * 80 + 33] = {'V', 0x07};
    bytes.clear();
    encoder.encode(frame, bytes);
    terminal.reset_counters();
    terminal.feed(bytes);
    EXPECT_EQ(terminal.sgr_sequences(), 0);
    // Sync on and off (16), a move back along the row (5), 'v', two retyped cells, 'V'.
    EXPECT_LE(bytes.size(), 25u) << bytes;
    ExpectShows(terminal, ColorMode::kTruecolor, 1, frame, "after the edit");
}

TEST(ScreenEncoder, ColoursThatAlternateFromCellToCellAreSetOnceEach) {
    VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
    ScreenEncoder encoder(ColorMode::kTruecolor);
    pc::Frame frame = PowerOnFrame();
    // Diagonal bands, as the opening scene draws them: the colour moves on every cell.
    for (int i = 0; i < pc::kScreenCells; ++i)
        frame.cells[i] = {'V', static_cast<uint8_t>(1 + (i + i / 80) % 15)};
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    // Blue runs from 63 for colour 1 down to 35 for colour 15, so the fifteen colours all differ
    // and no two can share one setting.
    for (int color = 1; color < 16; ++color)
        frame.colors[color] = {3, 48, static_cast<uint8_t>(65 - 2 * color)};
    bytes.clear();
    encoder.encode(frame, bytes);
    terminal.reset_counters();
    terminal.feed(bytes);
    ExpectShows(terminal, ColorMode::kTruecolor, 1, frame, "after the bands moved");
    EXPECT_EQ(terminal.glyphs_printed(), pc::kScreenCells);
    // Neighbouring cells never have the same colour here, so drawing in reading order would need a
    // setting for nearly each of the 2000 glyphs. Fifteen can be reached only by drawing all cells
    // of one colour before going on to the next.
    EXPECT_EQ(terminal.sgr_sequences(), 15);
}

TEST(ScreenEncoder, ShowsTheModelCursorOnlyWhileItIsEnabled) {
    VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows + 2);
    ScreenEncoder encoder(ColorMode::kTruecolor, 3);
    pc::Frame frame = PowerOnFrame();
    frame.cursor_start = 6;
    frame.cursor_column = 78;
    frame.cursor_row = 0;
    std::string bytes;
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    EXPECT_TRUE(terminal.cursor_visible());
    // Row 0 of the frame lies at origin row 3, which is row 2 when counted from 0.
    EXPECT_EQ(terminal.cursor_row(), 2);
    EXPECT_EQ(terminal.cursor_column(), 78);
    frame.cursor_start = 0x26;  // start bit 5: the BIOS's way to switch it off
    bytes.clear();
    encoder.encode(frame, bytes);
    terminal.feed(bytes);
    EXPECT_FALSE(terminal.cursor_visible());
}

TEST(ScreenEncoder, FinishLeavesTheCursorUnderTheLastRowInUse) {
    struct Case {
        const char* name;
        int last_row_with_text;  // 0 = none
        uint8_t background_everywhere;
        int want_row0;  // terminal row, region at the terminal's bottom (origin 6)
        int want_scrolled;
    };
    // The region covers terminal rows 5 to 29, counted from 0. Text down to frame row n ends at
    // terminal row 4 + n, and the cursor belongs at 5 + n: 6 for one row, 29 for 24. For 25 that
    // would be row 30, which does not exist, so the terminal scrolls one line and the cursor stays
    // on row 29.
    const Case cases[] = {
        {"closing line only", 1, 0, 6, 0},
        {"text down to row 24", 24, 0, 29, 0},
        {"text on the last row", 25, 0, 29, 1},
        {"nothing at all", 0, 0, 5, 0},
        {"white background everywhere", 0, 7, 29, 1},
    };
    for (const Case& c : cases) {
        VirtualTerminal terminal(pc::kTextColumns, 30);
        ScreenEncoder encoder(ColorMode::kPalette, 6);
        pc::Frame frame = PowerOnFrame();
        // On background 0 a blank cell does not make its row count as in use, even with foreground
        // 2. Background 7 can be seen without any glyph, so all 25 rows count.
        for (auto& cell : frame.cells)
            cell.attribute = static_cast<uint8_t>(c.background_everywhere << 4 | 2);
        if (c.last_row_with_text > 0)
            frame.cells[(c.last_row_with_text - 1) * 80 + 10].character = 'x';
        EXPECT_EQ(ScreenEncoder::rows_in_use(frame),
                  c.background_everywhere ? 25 : c.last_row_with_text)
            << c.name;
        std::string bytes;
        encoder.encode(frame, bytes);
        encoder.finish(bytes);
        terminal.feed(bytes);
        EXPECT_TRUE(terminal.errors().empty()) << c.name;
        EXPECT_EQ(terminal.cursor_row(), c.want_row0) << c.name;
        EXPECT_EQ(terminal.cursor_column(), 0) << c.name;
        EXPECT_EQ(terminal.scrolled_lines(), c.want_scrolled) << c.name;
        EXPECT_TRUE(terminal.cursor_visible()) << c.name;
        // From the cursor down, the terminal's own colours: its cursor and prompt as before.
        for (int row0 = c.want_row0; row0 < 30; ++row0)
            for (int column0 = 0; column0 < pc::kTextColumns; ++column0)
                ASSERT_EQ(terminal.cell(column0, row0).background, testing_terminal::Color{})
                    << c.name << " row " << row0;
    }
}

TEST(ColorCube, NearestOfSixteenIsXtermsOwnForTheBoardsColours) {
    // The board page's background: a multiplexer's own mapping made it cyan.
    EXPECT_EQ(terminal::Nearest16Color(pc::Rgb8{93, 125, 130}), 8);
    EXPECT_EQ(terminal::Nearest16Color(pc::Rgb8{0, 170, 0}), 2);
    EXPECT_EQ(terminal::Nearest16Color(pc::Rgb8{85, 255, 85}), 10);
    EXPECT_EQ(terminal::Nearest16Color(pc::Rgb8{0, 0, 0}), 0);
    EXPECT_EQ(terminal::Nearest16Color(pc::Rgb8{255, 255, 255}), 15);
}

// The board page (dark text on a slate grey) where terminfo says 8 colours and the
// terminal draws SGR 100-107 as 40-47 (Eterm): the grey, the nearest of the 16, came out
// black under black text. Backgrounds are the nearest of the first 8 there; glyphs keep 16.
TEST(ScreenEncoder, EightColoursGiveBackgroundsOfTheFirstEightAndTheBoardPageStaysLegible) {
    struct Case {
        const char* name;
        ColorMode mode;
        bool dark_bright_backgrounds;  // the terminal draws SGR 100-107 as 40-47
        int want_background;           // the terminal's palette entry shown
        int want_foreground;
    };
    // The slate grey is nearest to entry 8 of sixteen. A terminal that draws bright backgrounds
    // dark shows entry 0 instead, the same entry as the text, and the page cannot be read.
    // Choosing among the first eight gives entry 6, which both kinds of terminal draw alike.
    const Case cases[] = {
        {"16 colours, xterm", ColorMode::kIndexed16, false, 8, 0},
        {"16 colours drawn as by Eterm", ColorMode::kIndexed16, true, 0, 0},  // the fault
        {"8 colours, xterm", ColorMode::kIndexed8, false, 6, 0},
        {"8 colours, Eterm", ColorMode::kIndexed8, true, 6, 0},
    };
    pc::Frame frame = PowerOnFrame();
    frame.colors[0] = {23, 31, 32};  // the board's background, (93,125,130)
    frame.colors[14] = {2, 6, 8};    // its text
    frame.colors[10] = {21, 63, 21};
    for (int i = 0; i < pc::kScreenCells; ++i) frame.cells[i] = {'#', 0x0E};
    frame.cells[1] = {'!', 0x7A};  // a bright glyph on a light background
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTerminal terminal(pc::kTextColumns, pc::kTextRows);
        terminal.set_dark_bright_backgrounds(c.dark_bright_backgrounds);
        ScreenEncoder encoder(c.mode);
        std::string bytes;
        encoder.encode(frame, bytes);
        terminal.feed(bytes);
        const testing_terminal::Cell& board = terminal.cell(40, 12);
        EXPECT_EQ(board.background,
                  (testing_terminal::Color{
                      testing_terminal::Color::Kind::kPalette, {}, c.want_background}));
        EXPECT_EQ(board.foreground,
                  (testing_terminal::Color{
                      testing_terminal::Color::Kind::kPalette, {}, c.want_foreground}));
        // Glyphs keep the bright set in both; the light grey (170,170,170), the nearest of
        // the 16 is entry 8, of the first 8 entry 7.
        EXPECT_EQ(terminal.cell(1, 0).foreground.index, 10);
        // The background is checked in this mode alone. With sixteen colours, cell 1 would show
        // entry 8 or entry 0, depending on how the terminal draws bright backgrounds.
        if (c.mode == ColorMode::kIndexed8) {
            EXPECT_EQ(terminal.cell(1, 0).background.index, 7);
        }
    }
}

TEST(ColorCube, NearestColourMatchesAnExhaustiveSearchForEveryDacColour) {
    for (int r = 0; r < 64; ++r) {
        for (int g = 0; g < 64; ++g) {
            for (int b = 0; b < 64; ++b) {
                const pc::Rgb8 color = pc::Expand(pc::Rgb6{
                    static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
                auto distance = [&color](int index) {
                    const pc::Rgb8 c = terminal::Xterm256Color(index);
                    return (c.red - color.red) * (c.red - color.red) +
                           (c.green - color.green) * (c.green - color.green) +
                           (c.blue - color.blue) * (c.blue - color.blue);
                };
                // The search starts at 16 because users can redefine the first sixteen entries of
                // a 256-colour terminal, so their colours cannot be relied on.
                int best = 16;
                for (int index = 17; index < 256; ++index)
                    if (distance(index) < distance(best)) best = index;
                const int got = terminal::Nearest256Color(color);
                // Distances are compared rather than indices, since two entries can be equally
                // near and either is then a correct answer.
                ASSERT_EQ(distance(got), distance(best)) << r << " " << g << " " << b;
            }
        }
    }
    // These four tie the table to known values, as the search above uses the same function on both
    // sides. Index 34 is 16 + 6*3, the third green level above zero, 175; 244 is step 12 of the
    // grey ramp from 232, 8 + 10*12 = 128.
    EXPECT_EQ(terminal::Xterm256Color(16), (pc::Rgb8{0, 0, 0}));
    EXPECT_EQ(terminal::Xterm256Color(34), (pc::Rgb8{0, 175, 0}));
    EXPECT_EQ(terminal::Xterm256Color(231), (pc::Rgb8{255, 255, 255}));
    EXPECT_EQ(terminal::Xterm256Color(244), (pc::Rgb8{128, 128, 128}));
}

}  // namespace

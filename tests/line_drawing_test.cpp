/*
 * Draws horizontal lines on an emulated text screen and checks how they join the box characters
 * already there. Rows of glyphs are turned into code page 437 bytes and put in the cells; after
 * DrawHLine the displayed cells are turned back into glyphs and compared with the rows wanted. The
 * fixture also counts the cell stores since the last paint, which shows whether a call left the
 * screen alone. The last test looks at the junction codes without a screen.
 */
#include "textscreen/line_drawing.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/program_image.h"
#include "pc/vga.h"

namespace {

using textscreen::DrawHLine;

// Screens are written with the glyphs themselves; this is their code page 437 number.
const std::map<std::string, uint8_t> kGlyphCodes = {
    {"│", 0xB3}, {"┤", 0xB4}, {"╡", 0xB5}, {"╢", 0xB6}, {"╖", 0xB7}, {"╕", 0xB8}, {"╣", 0xB9},
    {"║", 0xBA}, {"╗", 0xBB}, {"╝", 0xBC}, {"╜", 0xBD}, {"╛", 0xBE}, {"┐", 0xBF}, {"└", 0xC0},
    {"┴", 0xC1}, {"┬", 0xC2}, {"├", 0xC3}, {"─", 0xC4}, {"┼", 0xC5}, {"╞", 0xC6}, {"╟", 0xC7},
    {"╚", 0xC8}, {"╔", 0xC9}, {"╩", 0xCA}, {"╦", 0xCB}, {"╠", 0xCC}, {"═", 0xCD}, {"╬", 0xCE},
    {"╧", 0xCF}, {"╨", 0xD0}, {"╤", 0xD1}, {"╥", 0xD2}, {"╙", 0xD3}, {"╘", 0xD4}, {"╒", 0xD5},
    {"╓", 0xD6}, {"╫", 0xD7}, {"╪", 0xD8}, {"┘", 0xD9}, {"┌", 0xDA},
};

// Bytes below 80h stand for themselves; any other byte starts a glyph that is looked up whole, as
// E2 94 82 for │ gives B3h. at() throws on a glyph missing from the map, so a mistyped screen
// fails its test instead of being painted wrongly.
std::vector<uint8_t> ToCodes(const std::string& row) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < row.size();) {
        if (static_cast<uint8_t>(row[i]) < 0x80) {
            codes.push_back(static_cast<uint8_t>(row[i++]));
        } else {
            codes.push_back(kGlyphCodes.at(row.substr(i, 3)));  // all box glyphs are 3 bytes
            i += 3;
        }
    }
    return codes;
}

// Searches the map by value. A code that is no box character comes back as one raw byte, so a
// string of cells mixes one-byte and three-byte entries and its columns are not byte offsets.
std::string ToGlyphs(uint8_t code) {
    for (const auto& [glyph, glyph_code] : kGlyphCodes)
        if (glyph_code == code) return glyph;
    return std::string(1, static_cast<char>(code));
}

// The order of the members matters: machine is built on clock and screen on machine. cell_watch
// comes last, so it is destroyed before the machine it subscribed to and before the counter its
// callback changes.
struct LineFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    textscreen::TextScreen screen{machine};
    int stores = 0;
    pc::Subscription cell_watch;

    LineFixture() {
        screen.InitTextScreen();
        // Added after InitTextScreen, so that stores made while setting up the screen are not
        // counted.
        cell_watch = machine.vga().add_cell_observer([this](int, int, pc::TextCell) { ++stores; });
    }
    // Rows from the top-left corner of the screen; the rest stays blank.
    void paint(const std::vector<std::string>& rows) {
        for (size_t row = 0; row < rows.size(); ++row) {
            const std::vector<uint8_t> codes = ToCodes(rows[row]);
            // PutCell counts columns and rows from 1, hence the + 1; displayed_cell, used by read,
            // counts them from 0.
            for (size_t column = 0; column < codes.size(); ++column)
                screen.PutCell(static_cast<uint8_t>(column + 1), static_cast<uint8_t>(row + 1),
                               codes[column]);
        }
        // Painting passes through the observer too, so the count starts again here and covers just
        // what the test draws next.
        stores = 0;
    }
    std::vector<std::string> read(size_t rows, size_t columns) {
        std::vector<std::string> out(rows);
        for (size_t row = 0; row < rows; ++row)
            for (size_t column = 0; column < columns; ++column)
                out[row] += ToGlyphs(machine.vga().displayed_cell(int(column), int(row)).character);
        return out;
    }
};

struct LineCase {
    const char* what;
    std::vector<std::string> before;
    uint8_t x1, x2, y;
    char style;
    std::vector<std::string> after;
};

TEST_F(LineFixture, MergesWithTheBoxCharactersAround) {
    // Some results are easy to take for mistakes. A lone │ under a single line becomes ┼, but a
    // lone ║ is replaced by ─ and needs neighbours above and below to become ╫. A double line over
    // ─ leaves ─. In the one-cell case the line is single, yet the ═ at column 4 gives the cell at
    // column 3 a double right arm, and the blank at column 2 gives no left arm, so ╞ comes out.
    const LineCase cases[] = {
        {"empty row", {"     ", "     ", "     "}, 1, 5, 2, '1', {"     ", "─────", "     "}},
        {"across │", {"  │  ", "  │  ", "  │  "}, 1, 5, 2, '1', {"  │  ", "──┼──", "  │  "}},
        {"inside a box", {"┌───┐", "│   │", "└───┘"}, 1, 5, 2, '1', {"┌───┐", "├───┤", "└───┘"}},
        {"double across │", {"  │  ", "  │  ", "  │  "}, 1, 5, 2, '2', {"  │  ", "══╪══", "  │  "}},
        {"single across ║", {"  ║  ", "  ║  ", "  ║  "}, 1, 5, 2, '1', {"  ║  ", "──╫──", "  ║  "}},
        {"lone ║", {"     ", "  ║  ", "     "}, 1, 5, 2, '1', {"     ", "─────", "     "}},
        {"lone │", {"     ", "  │  ", "     "}, 1, 5, 2, '1', {"     ", "──┼──", "     "}},
        {"double over ─", {"     ", "─────", "     "}, 1, 5, 2, '2', {"     ", "─────", "     "}},
        {"single over ═", {"     ", "═════", "     "}, 1, 5, 2, '1', {"     ", "─────", "     "}},
        {"between ─ and ═", {"─────", "     ", "═════"}, 1, 5, 2, '1', {"─────", "─────", "═════"}},
        {"right to left", {"  │  ", "  │  ", "  │  "}, 5, 1, 2, '1', {"  │  ", "──┼──", "  │  "}},
        {"one cell takes its right arm from the right",
         {"  │  ", "   ═ ", "  │  "},
         3,
         3,
         2,
         '1',
         {"  │  ", "  ╞═ ", "  │  "}},
        {"part of a row", {"│ │ │", "│ │ │", "     "}, 2, 4, 2, '2', {"│ │ │", "│═╪═│", "     "}},
        {"style 0", {"  │  ", "  │  "}, 1, 5, 2, '0', {"  │  ", "  │  "}},
        {"style 3", {"  │  ", "  │  "}, 1, 5, 2, '3', {"  │  ", "  │  "}},
        {"style letter", {"  │  ", "  │  "}, 1, 5, 2, 'a', {"  │  ", "  │  "}},
    };
    for (const LineCase& c : cases) {
        // All cases share one screen, and some paint two rows where others paint three. Blanking
        // three rows first removes what the case before left behind.
        paint({"     ", "     ", "     "});
        paint(c.before);
        DrawHLine(screen, c.x1, c.x2, c.y, c.style);
        // One column more than the case shows: nothing is drawn past the line's end.
        std::vector<std::string> want = c.after;
        for (std::string& row : want) row += " ";
        EXPECT_EQ(read(want.size(), 6), want) << c.what;
        // Comparing rows would miss a store that wrote the same character again; the count shows
        // that a style other than '1' or '2' stores nothing at all.
        if (c.style != '1' && c.style != '2') {
            EXPECT_EQ(stores, 0) << c.what;
        }
    }
}

TEST_F(LineFixture, TheShowsLineIsTheSameDrawnFromEitherEnd) {
    const std::vector<std::string> box = {"",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "   ┌──────┐   ║",
                                          "   │      │   ║",
                                          "   │      │   ║",
                                          "   └──────┘   ║"};
    paint(box);
    // Nine empty rows put the top of the box on row 10, so the line on row 12 passes through both
    // of its sides and the ║ to the right.
    DrawHLine(screen, 1, 80, 12, '1');
    const std::vector<std::string> forwards = read(25, 80);
    // Every cell of the line is a box glyph of three bytes, so the first 16 columns are 48 bytes.
    EXPECT_EQ(forwards[11].substr(0, 3 * 16), "───┼──────┼───╫─");
    // Brings back the │ and ║ of row 12, where the first line left ┼ and ╫.
    paint(box);
    DrawHLine(screen, 80, 1, 12, '1');
    EXPECT_EQ(read(25, 80), forwards);
}

TEST_F(LineFixture, TakesTheConsoleAttributeAndLeavesTheWindowReadsToGetCell) {
    // Outside the window the screen reads as blank, so │ there does not join the line.
    paint({"  │  ", "     ", "  │  "});
    machine.console().SetWindow(1, 2, 80, 25);
    machine.console().TextColor(12);
    // The row is counted from the top of the screen, not of the window: y = 2 draws on the second
    // screen row, although the window starts there. The │ on row 3 is inside the window and gives
    // the downward arm of ┬.
    DrawHLine(screen, 1, 5, 2, '1');
    EXPECT_EQ(read(3, 5)[1], "──┬──");
    EXPECT_EQ(machine.vga().displayed_cell(0, 1).attribute, 0x0C);
}

TEST_F(LineFixture, CoordinatesOutsideTheByteRangeAreRangeErrors) {
    struct Case {
        uint8_t x1, x2, y;
    };
    // Joining looks one cell to each side, so 0 would need -1 and 255 would need 256, and neither
    // fits in a byte. In {5, 0, 2} the bad value is the far end of the line, and even so nothing
    // may be stored before the error.
    for (const Case& c :
         {Case{0, 5, 2}, Case{5, 0, 2}, Case{1, 5, 0}, Case{1, 5, 255}, Case{255, 255, 2}}) {
        try {
            DrawHLine(screen, c.x1, c.x2, c.y, '1');
            ADD_FAILURE() << int(c.x1) << "-" << int(c.x2) << " on " << int(c.y);
        } catch (const pc::RunTimeErrorUnwind& error) {
            // 201 is the range check error of the Turbo Pascal run-time library.
            EXPECT_EQ(error.code, 201);
            EXPECT_EQ(error.address, pc::image::kLineCoordinateRange);
        }
        EXPECT_EQ(stores, 0);
    }
}

TEST(JunctionCode, FindsBoxCharactersAndGivesNoArmsForOthers) {
    EXPECT_EQ(textscreen::JunctionCode(0xC5), "1111");
    // D9h is ┘, with arms up and left, so those two arms are the first and third digits of a code.
    EXPECT_EQ(textscreen::JunctionCode(0xD9), "1010");
    // B2h and DBh lie just outside the box characters B3h to DAh. The list names its type because
    // its elements are a mix of char and int, from which none could be deduced.
    for (uint8_t other : std::initializer_list<uint8_t>{' ', 'A', 0, 0xB2, 0xDB})
        EXPECT_EQ(textscreen::JunctionCode(other), "0000");

    std::set<std::string> codes;
    for (size_t i = 0; i < textscreen::BoxJunctionTable.size(); ++i) {
        // The entries follow one another without gaps, so the index of a character is its code
        // less B3h: ┼, C5h, is entry 18.
        EXPECT_EQ(textscreen::BoxJunctionTable[i].character, 0xB3 + i);
        codes.insert(textscreen::BoxJunctionTable[i].arm_code);
    }
    // The set drops duplicates, so 40 means forty different arm codes; each of them can be turned
    // back into one character.
    EXPECT_EQ(codes.size(), 40u);
}

}  // namespace

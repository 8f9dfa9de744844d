/*
 * Runs the palette fades, the colour ramp and the text reveal on a simulated machine and judges
 * them by what that machine reports. The fixture feeds one log from two observers: the machine's
 * reports, such as waits and pauses, and a line for each cell drawn. Tests read order and timing
 * from the log and the final colours, cells and cursor from the machine. Screen setup runs before
 * the observers are attached, so it leaves no lines to discount.
 */
#include "palette/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/program_image.h"
#include "pc/vga.h"
#include "show_log.h"

namespace {

using palette::DacColor;

// Members are built in this order and destroyed in reverse. The subscriptions come last so that
// they go first, while the log and machine their callbacks use still exist.
struct EffectsFixture : ::testing::Test {
    pc::VirtualClock clock;
    pc::Machine machine{clock};
    palette::Dac dac{machine};
    textscreen::TextScreen screen{machine};
    palette::FaderArray faders{};
    palette::Effects effects{dac, screen, faders};
    ShowLog log;
    pc::Subscription observing, cell_watch;

    EffectsFixture() {
        screen.InitTextScreen();
        observing = machine.add_observer(&log);
        // Columns arrive here counted from 1, while displayed_cell counts from 0: the cell logged
        // in column 6 is read back as column 5.
        cell_watch =
            machine.vga().add_cell_observer([this](int column, int row, pc::TextCell cell) {
                log.lines.push_back("cell " + std::to_string(column) + " " + std::to_string(row) +
                                    " " + std::string(1, static_cast<char>(cell.character)) + " " +
                                    std::to_string(cell.attribute));
            });
    }
    DacColor text_color(int color) {
        const pc::Rgb6 c = machine.vga().attribute_color(color);
        return {c.red, c.green, c.blue};
    }
};

TEST_F(EffectsFixture, FadeAllToBlackEndsBlackAndDoneWithOnePausePerPass) {
    // Done before the watches are attached, so these DAC writes do not count as a pass.
    dac.ResetTextPalette();
    // Fader 15 writes last in each pass; white's entry tells which pass changed it last.
    int last_change_of_white = 0, pass = 0;
    int previous_white = 63;
    const pc::Subscription white_watch =
        machine.vga().add_dac_observer([&](int index, pc::Rgb6 color) {
            if (index != 63) return;
            if (color.red != previous_white) last_change_of_white = pass + 1;
            previous_white = color.red;
        });
    // white_watch uses pass + 1, which is right only while it is told of a write before this
    // observer raises the count for that same write.
    const pc::Subscription pass_watch =
        machine.vga().add_dac_observer([&](int index, pc::Rgb6) { pass += index == 63; });

    effects.FadeAllToBlack(200);

    for (int color = 0; color < 16; ++color) {
        EXPECT_EQ(text_color(color), (DacColor{0, 0, 0})) << color;
        EXPECT_TRUE(faders[color].Done) << color;
    }
    EXPECT_EQ(pass, 200);
    // White loses 63 levels in 200 passes, one every 3.17; 62 * 200 / 63 = 196.8, cut to 196, is
    // the last change, and the final four passes leave it alone.
    EXPECT_EQ(last_change_of_white, 196);
    EXPECT_EQ(log.count("pause 2"), 200);
    EXPECT_EQ(log.lines.size(), 200u);  // and no wait of the show's own
}

struct RampCase {
    DacColor given;
    std::vector<DacColor> shades;  // text colours 2 to 15
};

std::vector<DacColor> Grey(std::initializer_list<uint8_t> levels) {
    std::vector<DacColor> shades;
    for (uint8_t level : levels) shades.push_back({level, level, level});
    return shades;
}

TEST_F(EffectsFixture, ColorRampGivesTheFadersShadesWithoutWaiting) {
    const RampCase cases[] = {
        {{57, 47, 31},
         {{53, 43, 28},
          {49, 40, 26},
          {45, 37, 24},
          {41, 34, 22},
          {37, 31, 20},
          {33, 28, 18},
          {29, 24, 16},
          {25, 21, 14},
          {22, 18, 12},
          {18, 15, 10},
          {14, 12, 8},
          {10, 9, 6},
          {6, 6, 4},
          {3, 2, 2}}},
        {{63, 63, 63}, Grey({58, 54, 50, 46, 41, 37, 33, 29, 25, 20, 16, 12, 8, 4})},
        {{6, 45, 46},
         {{5, 41, 42},
          {4, 37, 39},
          {4, 33, 36},
          {4, 29, 33},
          {3, 25, 30},
          {3, 21, 27},
          {2, 17, 24},
          {2, 13, 21},
          {2, 9, 18},
          {1, 5, 15},
          {1, 1, 12},
          {0, 0, 9},
          {0, 0, 6},
          {0, 0, 3}}},
        {{0, 0, 0}, Grey({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const RampCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.given.red) << "," << int(c.given.green) << "," << int(c.given.blue));
        effects.SetColorRamp(c.given.red, c.given.green, c.given.blue);
        EXPECT_EQ(text_color(1), c.given);
        std::vector<DacColor> shades;
        for (int color = 2; color <= 15; ++color) shades.push_back(text_color(color));
        EXPECT_EQ(shades, c.shades);
        // Colours 2 to 15 take fourteen steps of a fade that needs fifteen to reach black, so the
        // fader is not done. White loses 63 / 15 = 4.2 a step, from 58 in colour 2 to 4 in colour
        // 15. The black case ends the same way: Done follows the steps, not the colour.
        EXPECT_EQ(faders[1].StepCount, 14);
        EXPECT_FALSE(faders[1].Done);
    }
    EXPECT_TRUE(log.lines.empty());
}

// One line per frame: the colours of the cells drawn in it, as "column:colour".
std::vector<std::string> Frames(const std::vector<std::string>& lines, bool downwards) {
    // Each wait closes a frame and opens the next, so the list starts with one open frame and the
    // one left open after the last wait is dropped. Cells drawn after that wait would vanish with
    // it, hence the separate check that a log ends in a wait.
    std::vector<std::string> frames(1);
    for (const std::string& line : lines) {
        if (line.rfind("wait ", 0) == 0) {
            frames.emplace_back();
            continue;
        }
        int column, row, attribute;
        char character;
        // The character must not be a blank: the space before %c skips white space and would take
        // a digit of the attribute instead.
        std::sscanf(line.c_str(), "cell %d %d %c %d", &column, &row, &character, &attribute);
        if (!frames.back().empty()) frames.back() += " ";
        frames.back() +=
            std::to_string(downwards ? row : column) + ":" + std::to_string(attribute & 0x0F);
    }
    frames.pop_back();
    return frames;
}

TEST_F(EffectsFixture, RevealDrawsEachCharacterFifteenTimesWithTheHeadInFront) {
    machine.console().TextBackground(2);
    machine.console().GotoXY(5, 3);
    effects.RevealText("abc", 0, 9);

    // Character i, counted from 0, shows colour f - i in frame f, so three characters need 15 + 2
    // = 17 frames, each with its wait.
    std::vector<std::string> want = {"5:1", "5:2 6:1", "5:3 6:2 7:1"};
    for (int frame = 4; frame <= 14; ++frame)
        want.push_back("5:" + std::to_string(frame) + " 6:" + std::to_string(frame - 1) +
                       " 7:" + std::to_string(frame - 2));
    want.insert(want.end(), {"5:15 6:14 7:13", "6:15 7:14", "7:15"});
    EXPECT_EQ(Frames(log.lines, false), want);
    EXPECT_EQ(log.count("wait 9"), 17);
    EXPECT_EQ(log.lines.back(), "wait 9");
    EXPECT_EQ(machine.vga().displayed_cell(5, 2), (pc::TextCell{'b', 0x2F}));
    EXPECT_EQ(machine.console().text_attr(), 0x2F);
    EXPECT_EQ(machine.console().WhereX(), 5);
    EXPECT_EQ(machine.console().WhereY(), 3);
}

TEST_F(EffectsFixture, RevealReversedRunsFromFifteenDownAndLeavesColourOne) {
    // Even a delay of 0 must log a wait, or Frames would run all fifteen colours into one frame.
    effects.RevealText("x", 1, 0);
    std::vector<std::string> want;
    for (int color = 15; color >= 1; --color) want.push_back("1:" + std::to_string(color));
    EXPECT_EQ(Frames(log.lines, false), want);
    EXPECT_EQ(machine.console().text_attr() & 0x0F, 1);
}

TEST_F(EffectsFixture, RevealDownwardsFillsAColumnToTheLastRow) {
    machine.console().GotoXY(40, 1);
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    effects.RevealText(text, 2, 1);
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(machine.vga().displayed_cell(39, row), (pc::TextCell{uint8_t(text[row]), 0x0F}));
    EXPECT_EQ(machine.vga().displayed_cell(40, 0).character, ' ');
    EXPECT_EQ(log.count("wait 1"), 25 + 14);
    EXPECT_EQ(machine.console().WhereY(), 1);
}

TEST_F(EffectsFixture, RevealOfATextThatCannotBeShownIsARangeError) {
    struct Case {
        int column, row;
        std::string text;
        uint8_t mode;
    };
    // Four characters from column 78 would end in column 81, and 25 rows from row 2 in row 26,
    // each one past the edge.
    const Case cases[] = {
        {1, 1, "", 0},
        {78, 1, "abcd", 0},
        {1, 2, std::string(25, 'v'), 2},
        {1, 1, std::string(242, 'x'), 0},
    };
    for (const Case& c : cases) {
        machine.console().GotoXY(c.column, c.row);
        try {
            effects.RevealText(c.text, c.mode, 1);
            ADD_FAILURE() << "no range error for " << c.text.size() << " at " << c.column;
        } catch (const pc::RunTimeErrorUnwind& error) {
            EXPECT_EQ(error.code, 201);
            EXPECT_EQ(error.address, pc::image::kRevealTextRange);
        }
    }
    // The refusal comes before the first cell or wait, so a rejected text leaves no partial
    // drawing.
    EXPECT_TRUE(log.lines.empty());
    // The largest that fits in each direction.
    machine.console().GotoXY(78, 1);
    effects.RevealText("abc", 0, 1);
    machine.console().GotoXY(1, 2);
    effects.RevealText(std::string(24, 'v'), 2, 1);
    EXPECT_EQ(machine.vga().displayed_cell(0, 24).character, 'v');
}

}  // namespace

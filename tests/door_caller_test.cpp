/*
 * Checks how a caller's terminal is judged from its answers to the probe. Raw escape sequences go
 * through the reply parser, the replies are summarized into a probe, and the probe together with
 * the drop file decides colour mode, song, character set and screen size. The tests mostly fix
 * which source wins when several speak: what the terminal itself answers comes before what the
 * board says.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/caller_terminal.h"
#include "terminal/terminal_caps.h"

namespace door {
namespace {

// One parser takes all the pieces in turn and adds to the same list, so the replies keep the order
// in which they arrived.
std::vector<terminal::TerminalReply> Parse(const std::vector<std::string>& pieces) {
    terminal::ReplyParser parser;
    std::vector<terminal::TerminalReply> replies;
    for (const std::string& piece : pieces) parser.feed(piece, replies);
    return replies;
}

CallerProbe ProbeOf(const std::vector<std::string>& answers) {
    CallerProbe probe;
    SummarizeCallerReplies(Parse(answers), probe);
    return probe;
}

TEST(CallerTerminal, TheAnswersChooseHowTheShowIsDrawn) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        terminal::ColorMode mode;
        bool cterm, song;
    };
    const std::string cterm = "\x1b[=67;84;101;114;109;1;332c";
    // The first and third rows both report a decoder and differ in the last number of the other
    // answer, 332 against 328; the song needs both to be right. Truecolor follows from either kind
    // of evidence, a colour read back unchanged or the capability reply, while a colour that comes
    // back as a palette index leaves 16 colours, as silence does.
    const Case cases[] = {
        {"CTerm with a decoder",
         {"\x1b[=7;100;1n", cterm},
         terminal::ColorMode::kPalette,
         true,
         true},
        {"CTerm without one",
         {"\x1b[=7;100;0n", cterm},
         terminal::ColorMode::kPalette,
         true,
         false},
        {"CTerm before audio",
         {"\x1b[=7;100;1n", "\x1b[=67;84;101;114;109;1;328c"},
         terminal::ColorMode::kPalette,
         true,
         false},
        {"direct colour read back",
         {"\x1bP1$r38:2::1:2:3m\x1b\\", "\x1b[?62;22c"},
         terminal::ColorMode::kTruecolor,
         false,
         false},
        {"RGB capability",
         {"\x1bP1+r524742\x1b\\", "\x1b[?1;2c"},
         terminal::ColorMode::kTruecolor,
         false,
         false},
        {"colour rounded to the palette",
         {"\x1bP1$r38;5;16m\x1b\\", "\x1b[?1;2c"},
         terminal::ColorMode::kAnsi16,
         false,
         false},
        {"nothing answered", {}, terminal::ColorMode::kAnsi16, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallerTerminal terminal = ChooseCallerTerminal(ProbeOf(c.answers), DropFile{});
        EXPECT_EQ(terminal.mode, c.mode);
        EXPECT_EQ(terminal.cterm(), c.cterm);
        EXPECT_EQ(terminal.song, c.song);
    }
}

TEST(CallerTerminal, ScreenSizeFromTheBestSourceAndTheCallersRefusal) {
    DropFile drop;
    drop.columns = 80;
    drop.rows = 24;
    CallerProbe probe;
    int columns = 0, rows = 0;
    // With no size in the probe and zeros for the second source, the drop file's 24 rows are used.
    // Each later call adds a better source: 100x30 replaces 80x24, then the probe's own 25 rows
    // replace 30.
    CallerScreenSize(probe, 0, 0, drop, columns, rows);
    EXPECT_EQ(rows, 24);
    CallerScreenSize(probe, 100, 30, drop, columns, rows);
    EXPECT_EQ(columns, 100);
    EXPECT_EQ(rows, 30);
    probe.rows = 25;
    probe.columns = 80;
    CallerScreenSize(probe, 100, 30, drop, columns, rows);
    EXPECT_EQ(rows, 25);

    EXPECT_EQ(CallerCannotSee(drop, 80, 25), std::nullopt);
    EXPECT_EQ(CallerCannotSee(drop, 0, 0), std::nullopt);    // nothing known: try
    EXPECT_EQ(CallerCannotSee(drop, 80, 24), std::nullopt);  // all but the last row
    EXPECT_EQ(CallerCannotSee(drop, 80, 23),
              "This ad needs a screen of 80x24 or more; yours is 80x23.");
    EXPECT_EQ(CallerCannotSee(drop, 40, 25),
              "This ad needs a screen of 80x24 or more; yours is 40x25.");
    // 80x25 passed above, so this refusal can come from the ANSI setting alone.
    drop.ansi = false;
    EXPECT_EQ(CallerCannotSee(drop, 80, 25),
              "This ad needs an ANSI terminal; your settings say yours has none.");
}

// The UTF-8 test's report comes first and the size's after it; the column says whether
// the terminal decoded the character, and beats what the board's settings say. CTerm
// shows bytes, so it gets CP437 whatever is said.
TEST(CallerTerminal, Utf8WhereTheCursorMovedOneColumn) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool drop_utf8, asked, utf8;
    };
    // A cursor report gives the row before the column, so this is 25 rows of 80 columns.
    const std::string size = "\x1b[25;80R";
    const std::string xterm = "\x1b[?62;22c";
    // The test character is two bytes long and printed from column 1. A terminal that decodes it
    // ends in column 2; one that shows each byte ends in column 3. Without a report the board's
    // setting decides.
    const Case cases[] = {
        {"decodes", {"\x1b[1;2R", size, xterm}, false, true, true},
        {"shows bytes", {"\x1b[1;3R", size, xterm}, false, true, false},
        {"shows bytes, the board says UTF-8", {"\x1b[1;3R", size, xterm}, true, true, false},
        {"no report, the board says UTF-8", {xterm}, true, true, true},
        {"not asked", {size, xterm}, false, false, false},
        {"CTerm", {"\x1b[1;3R", size, "\x1b[=67;84;101;114;109;1;332c"}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CallerProbe probe;
        probe.utf8_asked = c.asked;
        SummarizeCallerReplies(Parse(c.answers), probe);
        DropFile drop;
        drop.utf8 = c.drop_utf8;
        EXPECT_EQ(ChooseCallerTerminal(probe, drop).utf8, c.utf8);
        // The rows with three answers hold both cursor reports. The size must come from the second
        // one, not from the 1;2 or 1;3 of the character test.
        if (c.answers.size() == 3) {
            EXPECT_EQ(probe.rows, 25);
            EXPECT_EQ(probe.columns, 80);
        }
    }
    // The test opens the query: return to column 1, print the two-byte character, ask for the
    // cursor position, then return and erase the line so that nothing stays on the screen.
    // Unasked, the query must not contain the character's first byte.
    EXPECT_EQ(FirstProbeQueries(true).find("\r\xc3\xa9\x1b[6n\r\x1b[K"), 0u);
    EXPECT_EQ(FirstProbeQueries(false).find('\xc3'), std::string::npos);
}

}  // namespace
}  // namespace door

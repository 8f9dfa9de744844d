/*
 * Checks how the start of the program finds out what a terminal can do, from environment variables
 * and terminfo entries to the queries sent and the answers read back. Facts about the terminal
 * fill a TerminalTraits, from which a colour mode is chosen and a request for queries is built.
 * Bytes coming back go through ReplyParser, which separates answers from typed keys, and its
 * replies are summed up into a probe result. The parser keeps unfinished sequences between feeds,
 * so chunks must reach one parser in their order of arrival. One test changes TERMINFO for the
 * whole process and puts it back at its end.
 */
#include "terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "terminal/terminal_probe.h"
#include "terminal/terminfo_query.h"

namespace {

using terminal::ColorMode;
using terminal::TerminalReply;
using Kind = terminal::TerminalReply::Kind;

// Each row is turned into traits the way a start would do it, then asked for two modes. For the
// chosen mode a forced one wins, then a usable palette, then direct colour, then the number of
// colours.
TEST(TerminalCaps, ColourModeFollowsForcingThenPaletteThenTheEnvironment) {
    struct Case {
        const char* term;
        const char* colorterm;
        bool terminfo_rgb;
        const char* forced;  // "" = not forced
        bool palette_readable;
        ColorMode want;
        // What DirectColorMode gives, which passes over both forcing and the palette: with
        // COLORTERM=truecolor, a readable palette and "256" forced, the chosen mode is kIndexed256
        // but this one is still kTruecolor.
        ColorMode want_direct;
        bool probed_direct = false;    // the terminal kept a direct colour read back
        bool palette_writable = true;  // an entry set was read back as set
        int colors = 256;              // terminfo's colors
        bool tmux_variable = false;    // $TMUX set
    };
    // The last four columns have defaults, so a row that needs a later one must spell out those
    // before it: a tail of `false, true, 8` means no direct colour probed, a writable palette and
    // 8 colours.
    const Case cases[] = {
        {"xterm-256color", "truecolor", false, "", false, ColorMode::kTruecolor,
         ColorMode::kTruecolor},
        {"xterm-256color", "24bit", false, "", false, ColorMode::kTruecolor, ColorMode::kTruecolor},
        {"xterm-256color", "", false, "", false, ColorMode::kIndexed256, ColorMode::kIndexed256},
        {"xterm-256color", "yes", false, "", false, ColorMode::kIndexed256, ColorMode::kIndexed256},
        {"xterm-direct", "", true, "", false, ColorMode::kTruecolor, ColorMode::kTruecolor},
        // Inside a multiplexer only its own answer counts, not the outer COLORTERM.
        {"screen-256color", "truecolor", false, "", false, ColorMode::kIndexed256,
         ColorMode::kIndexed256},
        {"screen.xterm-256color", "truecolor", true, "", false, ColorMode::kIndexed256,
         ColorMode::kIndexed256},
        {"tmux-256color", "truecolor", false, "", false, ColorMode::kIndexed256,
         ColorMode::kIndexed256},
        {"xterm-256color", "truecolor", false, "", false, ColorMode::kIndexed256,
         ColorMode::kIndexed256, false, true, 256, true},
        {"tmux-256color", "truecolor", false, "", false, ColorMode::kTruecolor,
         ColorMode::kTruecolor, true},
        {"xterm", "", false, "", true, ColorMode::kPalette, ColorMode::kIndexed256},
        {"xterm", "truecolor", false, "", true, ColorMode::kPalette, ColorMode::kTruecolor},
        {"xterm", "truecolor", false, "256", true, ColorMode::kIndexed256, ColorMode::kTruecolor},
        {"xterm", "", false, "truecolor", true, ColorMode::kTruecolor, ColorMode::kIndexed256},
        {"xterm", "", false, "palette", false, ColorMode::kPalette, ColorMode::kIndexed256},
        {"xterm", "", false, "16", false, ColorMode::kIndexed16, ColorMode::kIndexed256},
        {"xterm", "", false, "8", false, ColorMode::kIndexed8, ColorMode::kIndexed256},
        // xterm's own TERM and no COLORTERM: the probe finds direct colour.
        {"xterm", "", false, "", true, ColorMode::kPalette, ColorMode::kTruecolor, true},
        {"xterm-256color", "", false, "", false, ColorMode::kTruecolor, ColorMode::kTruecolor,
         true},
        // konsole: its palette answers, a write to it changes nothing.
        {"xterm-256color", "truecolor", false, "", true, ColorMode::kTruecolor,
         ColorMode::kTruecolor, false, false},
        {"xterm-256color", "", false, "", true, ColorMode::kIndexed256, ColorMode::kIndexed256,
         false, false},
        // 8 or 16 colours: the nearest of those, chosen here; with 8, backgrounds of the
        // first 8 (Eterm draws SGR 100-107 as 40-47).
        {"screen", "", false, "", false, ColorMode::kIndexed8, ColorMode::kIndexed8, false, true,
         8},
        {"Eterm", "", false, "", false, ColorMode::kIndexed8, ColorMode::kIndexed8, false, true, 8},
        {"mlterm", "", false, "", false, ColorMode::kIndexed8, ColorMode::kIndexed8, false, true,
         8},
        {"xterm-16color", "", false, "", false, ColorMode::kIndexed16, ColorMode::kIndexed16, false,
         true, 16},
        {"xterm", "", false, "", true, ColorMode::kPalette, ColorMode::kIndexed8, false, true, 8},
        {"xterm-88color", "", false, "", false, ColorMode::kIndexed256, ColorMode::kIndexed256,
         false, true, 88},
        // The console's palette cannot be read, yet it can be set.
        {"linux", "", false, "", false, ColorMode::kPalette, ColorMode::kIndexed8, false, false, 8},
        {"linux-16color", "", false, "", false, ColorMode::kPalette, ColorMode::kIndexed16, false,
         false, 16},
        {"linux", "", false, "256", false, ColorMode::kIndexed256, ColorMode::kIndexed8, false,
         false, 8},
    };
    for (const Case& c : cases) {
        terminal::TerminalTraits traits;
        // Must be known before HasDirectColor is asked, because COLORTERM may describe the outer
        // terminal: the same xterm-256color with truecolor gives kTruecolor outside tmux and
        // kIndexed256 with $TMUX set.
        const bool inside = terminal::InsideMultiplexer(c.term, c.tmux_variable);
        // The probe's finding is joined with "or" outside the call, so it also counts inside a
        // multiplexer: tmux-256color with a direct colour read back is expected to be kTruecolor.
        traits.direct_color =
            terminal::HasDirectColor(c.term, c.colorterm, c.terminfo_rgb, inside) ||
            c.probed_direct;
        // An unforced palette mode needs both flags. With a readable palette that ignores writes,
        // xterm-256color falls back to kTruecolor or kIndexed256, depending on COLORTERM.
        traits.palette_readable = c.palette_readable;
        traits.palette_writable = c.palette_writable;
        // Decides the mode when neither palette nor direct colour applies: 8 gives kIndexed8, 16
        // gives kIndexed16, and 88 is treated like 256.
        traits.known_colors = c.colors;
        // Stands in for the two palette flags where the identity alone settles it: both are false
        // in the linux rows, yet kPalette is expected unless another mode is forced.
        traits.palette_always =
            terminal::WaysOf(terminal::IdentityFromEnvironment(c.term, c.tmux_variable, false))
                .palette_always;
        // An empty string leaves forced_mode unset. The assertion keeps a name that does not parse
        // from passing as "not forced" and testing a different case than the row says.
        if (*c.forced) {
            traits.forced_mode = terminal::ParseColorMode(c.forced);
            ASSERT_TRUE(traits.forced_mode) << c.forced;
        }
        const std::string name = std::string(c.term) + " / " + c.colorterm + " / " + c.forced +
                                 " / colors " + std::to_string(c.colors);
        EXPECT_EQ(terminal::ChooseColorMode(traits), c.want) << name;
        EXPECT_EQ(terminal::DirectColorMode(traits), c.want_direct) << name;
    }
    // Names must match exactly, including case and trailing blanks. 88 is no mode name either,
    // although a terminal may have 88 colours.
    for (const char* bad : {"", "TrueColor", "88", "palette "})
        EXPECT_FALSE(terminal::ParseColorMode(bad)) << bad;
}

// GNU screen answers the cursor position and the device attributes, drops other CSI and
// OSC questions and shows each DCS's text ("$qm+q524742+q5463" right of column 80): there
// only those two and the UTF-8 test are asked. tmux takes its old TERM, screen, too.
TEST(TerminalCaps, StartAsksOnlyWhatTheTerminalOrItsMultiplexerCanAnswer) {
    struct Case {
        const char* name;
        const char* term;
        bool tmux_variable, sty_variable;
        const char* forced;
        // Goes straight into the traits as direct_color and is not worked out from TERM, so a row
        // shows only the effect of already knowing: the direct colour query is left out.
        bool direct_known;
        bool utf8_glyphs;
        bool palette, direct_color, synchronized, utf8, version;  // what is asked
    };
    // Forcing 256 colours drops the palette queries but keeps the direct colour ones, while
    // forcing the palette keeps both. Glyphs that are not UTF-8 drop the UTF-8 test alone.
    const Case cases[] = {
        {"xterm", "xterm-256color", false, false, "", false, true, true, true, true, true, true},
        {"direct colour known", "xterm-direct", false, false, "", true, true, true, false, true,
         true, true},
        {"forced 256", "xterm", false, false, "256", false, true, false, true, true, true, true},
        {"forced palette", "xterm", false, false, "palette", false, true, true, true, true, true,
         true},
        {"not UTF-8", "xterm", false, false, "", false, false, true, true, true, false, true},
        {"Linux console", "linux", false, false, "", false, true, false, false, true, false, false},
        {"screen", "screen", false, false, "", false, true, false, false, false, true, false},
        {"screen by $STY", "xterm-256color", false, true, "", false, true, false, false, false,
         true, false},
        {"screen, 256 colours", "screen.xterm-256color", false, true, "", false, true, false, false,
         false, true, false},
        {"tmux with TERM=screen", "screen", true, false, "", false, true, true, true, true, true,
         true},
        {"tmux inside screen", "tmux-256color", true, true, "", false, true, true, true, true, true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal::TerminalTraits traits;
        traits.direct_color = c.direct_known;
        if (*c.forced) traits.forced_mode = terminal::ParseColorMode(c.forced);
        // $TMUX outweighs the other two signs: TERM=screen with it is tmux, and so is
        // tmux-256color with $STY set as well. Without it, either a screen TERM or $STY is enough
        // for GNU screen.
        const bool inside_screen = terminal::InsideScreen(c.term, c.tmux_variable, c.sty_variable);
        // An implication written with "or": whatever counts as screen must count as a multiplexer
        // too, or the outer COLORTERM would be believed there.
        EXPECT_TRUE(terminal::InsideMultiplexer(c.term, c.tmux_variable, c.sty_variable) ||
                    !inside_screen);
        const terminal::TerminalIdentity identity =
            terminal::IdentityFromEnvironment(c.term, c.tmux_variable, c.sty_variable);
        EXPECT_EQ(identity == terminal::TerminalIdentity::kScreen, inside_screen);
        // The identity decides what can be answered, the traits what is still worth asking, and
        // the glyph flag whether the UTF-8 test has a use.
        const terminal::ProbeRequest request =
            terminal::StartRequest(terminal::WaysOf(identity), traits, c.utf8_glyphs);
        EXPECT_EQ(request.palette, c.palette);
        EXPECT_EQ(request.direct_color, c.direct_color);
        EXPECT_EQ(request.synchronized, c.synchronized);
        EXPECT_EQ(request.utf8, c.utf8);
        EXPECT_EQ(request.version, c.version);
        // Whatever is asked ends with the cursor and the attributes; no DCS where not asked.
        const std::string queries = terminal::StartQueries(request);
        // Checked in both directions. The row with direct colour known still asks for palette,
        // synchronized output, UTF-8 and version, so none of those queries may contain a DCS.
        EXPECT_EQ(queries.find("\x1bP") != std::string::npos, c.direct_color);
        EXPECT_NE(queries.find("\x1b[6n"), std::string::npos);
        // The device attributes must be the last question, since their answer is what marks the
        // probe as complete: once it is in, no earlier answer is still to come.
        EXPECT_EQ(queries.substr(queries.size() - 3), "\x1b[c");
    }
    // $STY alone is enough, even when TERM names an ordinary xterm.
    EXPECT_TRUE(terminal::InsideMultiplexer("xterm-256color", false, true));
}

// The list is compared name by name between commas. A plain substring search would wrongly accept
// RGBX.
TEST(TerminalCaps, TmuxPassesDirectColourOnlyWhereItsClientHasRgb) {
    EXPECT_TRUE(terminal::FeaturesIncludeRgb("256,RGB,bpaste,clipboard,title"));
    EXPECT_TRUE(terminal::FeaturesIncludeRgb("RGB"));
    EXPECT_FALSE(terminal::FeaturesIncludeRgb("256,bpaste,title"));
    EXPECT_FALSE(terminal::FeaturesIncludeRgb("256,RGBX,title"));
    EXPECT_FALSE(terminal::FeaturesIncludeRgb(""));
}

// Entries compiled here, so the check does not depend on which ones the machine has.
TEST(TerminalCaps, TerminfoTellsDirectColourCursorAddressingAndLineDrawing) {
    const std::string directory = std::string(VELVET_BINARY_DIR) + "/terminfo_test";
    const std::string source = directory + "/entries.src";
    std::filesystem::create_directories(directory);
    // The stream is a temporary, destroyed at the end of this statement, so the entries are
    // flushed and the file is closed before tic reads it.
    std::ofstream(source)
        << "velvet-rgb|direct colour by RGB,\n\tRGB, colors#0x1000000, cup=\\E[%i%p1%d;%p2%dH,\n"
           "velvet-tc|direct colour by Tc,\n\tTc, cup=\\E[%i%p1%d;%p2%dH,\n"
           "velvet-plain|256 colours only,\n\tcolors#256, cup=\\E[%i%p1%d;%p2%dH,\n"
           "\tacsc=qqxx, smacs=\\E(0, rmacs=\\E(B, enacs=\\E)0,\n"
           "velvet-nocup|moves only down,\n\tcud1=^J,\n"
           "dumb|80-column dumb tty,\n\tam, cols#80, bel=^G, cr=\\r, cud1=\\n,\n";
    // RGB and Tc are not standard terminfo names; without -x tic would leave them out and both rgb
    // rows would fail. The assertion stands before the environment is changed, so a failing tic
    // leaves nothing to restore.
    ASSERT_EQ(std::system(("tic -x -o " + directory + " " + source).c_str()), 0);
    const char* previous = std::getenv("TERMINFO");
    // Copied because setenv may invalidate the pointer getenv returned. Afterwards previous is
    // only tested for null, to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("TERMINFO", directory.c_str(), 1);
    struct Case {
        const char* term;
        bool known, rgb, cup;
        const char* acsc;
        const char* refusal;  // "" = drawable
    };
    // A refusal needs a known entry without cup: velvet-nocup can move down, which is not enough.
    // An unknown or empty TERM also reports no cursor addressing but is not refused here.
    const Case cases[] = {
        {"velvet-rgb", true, true, true, "", ""},
        {"velvet-tc", true, true, true, "", ""},
        {"velvet-plain", true, false, true, "qqxx", ""},
        {"velvet-nocup", true, false, false, "",
         "needs a terminal that can move its cursor, and TERM=velvet-nocup cannot"},
        {"dumb", true, false, false, "",
         "needs a terminal that can move its cursor, and TERM=dumb cannot"},
        {"no-such-terminal-type", false, false, false, "", ""},
        {"", false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        const terminal::TerminfoFacts facts = terminal::QueryTerminfo(c.term);
        EXPECT_EQ(facts.known, c.known) << c.term;
        EXPECT_EQ(facts.rgb, c.rgb) << c.term;
        EXPECT_EQ(facts.cursor_addressing, c.cup) << c.term;
        EXPECT_EQ(facts.alternate.acsc, c.acsc) << c.term;
        // No refusal becomes an empty string, which is how the table writes a drawable terminal.
        EXPECT_EQ(terminal::CannotAddressCursor(c.term, facts).value_or(""), c.refusal) << c.term;
    }
    const terminal::TerminfoFacts plain = terminal::QueryTerminfo("velvet-plain");
    // The entry spells the escape character as \E; tic compiles it, so the facts hold the real
    // control byte, ready to be sent.
    EXPECT_EQ(plain.alternate.enter, "\x1b(0");
    EXPECT_EQ(plain.alternate.exit, "\x1b(B");
    EXPECT_EQ(plain.alternate.enable, "\x1b)0");
    // The variable belongs to the whole process, so later tests would otherwise look up their
    // entries in the test directory. The checks above are EXPECTs, which do not return early, so a
    // mismatch still gets here.
    if (previous)
        setenv("TERMINFO", saved.c_str(), 1);
    else
        unsetenv("TERMINFO");
}

// Feeds all chunks to one parser, so a sequence cut between two of them is still put together.
// Keys and answers land in one vector in the order they came.
std::vector<TerminalReply> Parse(std::initializer_list<std::string_view> chunks) {
    terminal::ReplyParser parser;
    std::vector<TerminalReply> replies;
    for (std::string_view chunk : chunks) parser.feed(chunk, replies);
    return replies;
}

TEST(TerminalCaps, RepliesAreSeparatedFromKeysWhateverTheirSplit) {
    const std::string xterm_answers =
        "\x1b]4;0;rgb:0000/0000/0000\x07\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\"
        "\x1b[12;1R\x1b[?64;1;2;6;9;15;18;21;22c"
        "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP1+r524742=38\x1b\\\x1b[?2026;2$y";
    // Both ends are included, which gives an empty first or second chunk. In between, each byte
    // boundary is tried, also the one between the ESC and the backslash that end a string.
    for (size_t split = 0; split <= xterm_answers.size(); ++split) {
        const auto replies = Parse({std::string_view(xterm_answers).substr(0, split),
                                    std::string_view(xterm_answers).substr(split)});
        // Stops the test before the indexing below could run past the end. The two colours are
        // ended differently, one by BEL and one by ESC backslash, and both must count.
        ASSERT_EQ(replies.size(), 7u) << "split at " << split;
        EXPECT_EQ(replies[0].kind, Kind::kPaletteColor);
        EXPECT_EQ(replies[0].index, 0);
        EXPECT_EQ(replies[0].color_text, "rgb:0000/0000/0000");
        EXPECT_EQ(replies[1].index, 15);
        EXPECT_EQ(replies[1].color_text, "rgb:ffff/ffff/ffff");
        EXPECT_EQ(replies[2].kind, Kind::kCursorPosition);
        EXPECT_EQ(replies[2].row, 12);
        EXPECT_EQ(replies[2].column, 1);
        EXPECT_EQ(replies[3].kind, Kind::kDeviceAttributes);
        EXPECT_EQ(replies[4].kind, Kind::kSgrReport);
        // Only the attributes are kept: the leading 1$r and the final m of the answer are gone.
        EXPECT_EQ(replies[4].text, "0;38:2::1:2:3");
        EXPECT_EQ(replies[5].kind, Kind::kCapability);
        // Capability names travel as hex digits: 52 47 42 becomes RGB. The value after the equals
        // sign is not part of the text.
        EXPECT_EQ(replies[5].text, "RGB");
        EXPECT_TRUE(replies[5].present);
        EXPECT_EQ(replies[6].kind, Kind::kModeReport);
        // For a mode report, index is the mode's number and value its state, here 2026 and 2.
        EXPECT_EQ(replies[6].index, 2026);
        EXPECT_EQ(replies[6].value, 2);
    }

    // Keys around and inside replies, garbage and answers this port cannot use.
    const auto replies = Parse({"a\x03", "\x1b]4;1;rgb:ab/cd\x07", "\x1b]4;2;#ff0000\x07",
                                "\x1b]4;16;rgb:1/2/3\x07", "\x1b[A", "\x1b[12R", "\x1b[5;", "\x1c",
                                "\x1b]4;3;rgb:1/22/333\x07", "\x1bP2$rm\x1b\\", "\x1bP1+r5Z\x1b\\",
                                "\x1b[?2026$y", "\x1bPq#0;1\x1b\\", "\x1b[?1;2c"});
    std::string keys;
    std::vector<Kind> kinds;
    for (const TerminalReply& reply : replies) {
        if (reply.kind == Kind::kKey)
            keys += reply.key;
        else
            kinds.push_back(reply.kind);
    }
    // The 0x1C inside "\x1b[5;" is line noise in an answer, not typing.
    EXPECT_EQ(keys, "a\x03");
    // Kept are the colour of entry 3, whose parts may differ in length (1, 22, 333), and the final
    // attributes. Among those dropped are index 16, just past the entries 0 to 15, a colour of two
    // parts, a cursor report with one number and the hex text 5Z.
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], Kind::kPaletteColor);
    EXPECT_EQ(kinds[1], Kind::kDeviceAttributes);
}

// Joins the typed bytes in order and skips the answers, so a test can compare all typing with one
// string.
std::string KeysOf(const std::vector<TerminalReply>& replies) {
    std::string keys;
    for (const TerminalReply& reply : replies)
        if (reply.kind == Kind::kKey) keys += reply.key;
    return keys;
}

TEST(TerminalCaps, CtermRevisionFromItsDeviceAttributes) {
    // Major times 1000 plus minor: 1;332 gives 1332. A single number is taken as the minor of
    // major 1, so 290 gives 1290.
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109;1;332"), 1332);
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109;1;329"), 1329);
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109;290"), 1290);  // the minor alone
    EXPECT_EQ(terminal::CtermRevision("?62;22"), -1);
    // The prefix alone carries no revision, so it gives -1 like a foreign answer. The same goes
    // for a non-number, for three numbers, and for a prefix that differs only in its last part.
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109"), -1);
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109;x"), -1);
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;109;1;2;3"), -1);
    EXPECT_EQ(terminal::CtermRevision("=67;84;101;114;108;1;332"), -1);
}

TEST(TerminalCaps, CtermsAnswersAmongTypingWhereverTheReadsSplitThem) {
    const std::string input =
        "hello\x1b[24;80R\x1b]4;3;rgb:a8/54/00\x1b\\typed\r\n\x1b[=7;100;1n"
        "\x1b_SyncTERM:unknown\x1b\\\x1b[=7;101;23;2;1n\x1b[=7;2;0n"
        "\x1b[?2026;2$y\x1b[=67;84;101;114;109;1;332c";
    for (size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        terminal::ReplyParser parser;
        std::vector<TerminalReply> all;
        parser.feed(std::string_view(input).substr(0, split), all);
        parser.feed(std::string_view(input).substr(split), all);
        EXPECT_EQ(KeysOf(all), "hellotyped\r\n");
        // Counts bytes, not words or lines: 5 for hello, 5 for typed and 2 for the line end.
        EXPECT_EQ(parser.keys(), 12u);
        // The keys are filtered out because their number and position would shift the indices used
        // below.
        std::vector<TerminalReply> replies;
        for (const TerminalReply& reply : all)
            if (reply.kind != Kind::kKey) replies.push_back(reply);
        // Eight sequences arrive but seven replies come out: the string opened by ESC underscore
        // is consumed without giving a reply or a key.
        ASSERT_EQ(replies.size(), 7u);
        EXPECT_EQ(replies[0].kind, Kind::kCursorPosition);
        EXPECT_EQ(replies[0].row, 24);
        EXPECT_EQ(replies[0].column, 80);
        EXPECT_EQ(replies[1].kind, Kind::kPaletteColor);
        EXPECT_EQ(replies[1].index, 3);
        EXPECT_EQ(replies[1].color_text, "rgb:a8/54/00");
        EXPECT_EQ(replies[2].kind, Kind::kAudioDecoder);
        EXPECT_TRUE(replies[2].present);
        EXPECT_EQ(replies[3].kind, Kind::kAudioFormat);
        // From 7;101;23;2;1 the third number goes to index, the fourth to value, and the last says
        // whether the format is present.
        EXPECT_EQ(replies[3].index, 23);
        EXPECT_EQ(replies[3].value, 2);
        EXPECT_TRUE(replies[3].present);
        EXPECT_EQ(replies[4].kind, Kind::kAudioChannel);
        // The shorter 7;2;0 has the channel in index and ends with 0, so the reply is there but
        // present is false.
        EXPECT_EQ(replies[4].index, 2);
        EXPECT_FALSE(replies[4].present);
        EXPECT_EQ(replies[5].kind, Kind::kModeReport);
        EXPECT_EQ(replies[6].kind, Kind::kDeviceAttributes);
        EXPECT_EQ(replies[6].cterm_revision, 1332);
    }
    // An ordinary terminal's attributes still give a reply, only with -1 as revision. The two
    // audio answers have the opposite last numbers from those above, so present cannot be a
    // constant.
    const auto xterm = Parse({"\x1b[?62;22c", "\x1b[=7;2;1n", "\x1b[=7;100;0n"});
    ASSERT_EQ(xterm.size(), 3u);
    EXPECT_EQ(xterm[0].cterm_revision, -1);
    EXPECT_TRUE(xterm[1].present);
    EXPECT_FALSE(xterm[2].present);
}

// Whatever comes before it, the cursor report after it is read, and nothing of what was
// dropped becomes a key.
TEST(TerminalCaps, MalformedAndOverlongSequencesAreDroppedWhole) {
    const std::string flood(100'000, 'x');
    // The row with a NUL passes its length, 8 bytes, because a plain literal would be cut off
    // after "10". The long rows check that the rest of an oversized sequence is consumed up to its
    // end, not released as typing.
    const std::vector<std::string> garbage = {
        "\x1b]4;1;rgb:00/00/00" + std::string(300, '0') + "\x1b\\",  // over 256 bytes
        "\x1b]4;1;rgb:00/00/00" + std::string(300, '0') + "\x07",
        "\x1bP1+r" + std::string(300, '5') + "\x1b\\",
        "\x1b_SyncTERM:" + flood + "\x1b\\",
        "\x1b[" + std::string(300, '1') + ";5R",
        std::string("\x1b[10\0;5R", 8),  // a NUL inside: the report is not trusted
        "\x1b[1\x7f;5R",
        "\x1b[999999999;1R",                // a number too long
        "\x1b[1;2;3R",                      // three numbers
        "\x1b[;R",                          // none
        "\x1b[-5;3R",                       // not decimal
        "\x1b]4;99999;rgb:00/00/00\x1b\\",  // an index too large
        "\x1b]4;1;red\x1b\\",               // no rgb: colour
        "\x1b]4;1;rgb:00/00/00" + flood,    // never ended: the report's ESC breaks it off
        "\x1b[=7;100;+1n",                  // not a number
        "\x1b[=7;100;1;1n",                 // a number too many
        "\x1b[=7;101;23;1n",                // a format without its answer
        "\x1b[=7;102;1n",                   // nothing CTerm reports
        "\x1bPzz\x1b\\\x1b_SyncTERM:junk\x1b\\",
        "\x1b\x1b",
        "\x1b[12",  // broken off by the next ESC
    };
    for (const std::string& bytes : garbage) {
        // Shortened so that a failure does not print the 100,000 byte flood.
        SCOPED_TRACE(bytes.substr(0, 24));
        // The report goes to the same parser as a second chunk, so it meets whatever state the
        // garbage left. Its ESC has to end any sequence still open.
        const auto replies = Parse({bytes, "\x1b[5;6R"});
        // Exactly one reply means that the garbage gave neither an answer nor a key, as keys would
        // be listed here too.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].kind, Kind::kCursorPosition);
        EXPECT_EQ(replies[0].row, 5);
        EXPECT_EQ(replies[0].column, 6);
    }
}

TEST(TerminalCaps, AControlKeyAfterAStrayEscapeStillCounts) {
    // Esc then Ctrl-C, Alt-] then Ctrl-C: the user's way out of what looks like a string.
    EXPECT_EQ(KeysOf(Parse({"\x1b\x03"})), "\x03");
    // The control byte ends the string and is itself a key. The abc before it stays dropped, while
    // the q after it is typing again.
    EXPECT_EQ(KeysOf(Parse({"\x1b]abc\x03q"})), "\x03q");
    EXPECT_EQ(KeysOf(Parse({"\x1bPabc", "\x1a"})), "\x1a");
    // Inside a CSI it is line noise, and typing reaches the CSI's end at the first letter.
    EXPECT_EQ(KeysOf(Parse({"\x1b[1\x03q"})), "");
    // Here q is the final byte of the CSI, so the sequence is over and Ctrl-C counts as a key.
    EXPECT_EQ(KeysOf(Parse({"\x1b[1q\x03"})), "\x03");
}

TEST(TerminalCaps, CountedKeysAreNotListed) {
    // In this mode typed bytes only raise the counter, so the vector holds answers alone, and a
    // caller that just needs to know whether something was typed has nothing to filter.
    terminal::ReplyParser parser(terminal::ReplyParser::Keys::kCounted);
    std::vector<TerminalReply> replies;
    parser.feed("\x1b[24;80R\x1b]4;1;rgb:a8/00/00\x1b\\", replies);
    EXPECT_EQ(parser.keys(), 0u);
    // Two keys, y and carriage return; the ESC after them opens an answer and is not counted.
    parser.feed("y\r\x1b[=7;100;1n", replies);
    EXPECT_EQ(parser.keys(), 2u);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[2].kind, Kind::kAudioDecoder);
}

TEST(TerminalCaps, ColourTextsAreHandedBackOnlyWhenPlainRgb) {
    for (const char* good : {"rgb:0/0/0", "rgb:ffff/8000/00", "rgb:aB/Cd/eF"})
        EXPECT_TRUE(terminal::IsRgbColorText(good)) << good;
    // Accepted are exactly three parts of one to four hex digits in either case, and nothing after
    // them. The text is later put into an escape sequence, which a stray ESC would break off.
    for (const char* bad : {"rgb:", "rgb:1/2", "rgb:1/2/3/4", "rgb:12345/0/0", "rgb://0",
                            "rgb:1/2/3\x1b", "rgbi:1/1/1", "#ffffff", "rgb:g/0/0"})
        EXPECT_FALSE(terminal::IsRgbColorText(bad)) << bad;
}

TEST(TerminalCaps, SavedPaletteIsWrittenBackOrResetWhereIncomplete) {
    terminal::SavedPalette palette;
    // Each entry gets a different text, so the searches below can tell which one was written
    // where.
    for (int i = 0; i < 16; ++i) palette.color_texts[i] = "rgb:" + std::to_string(i) + "/0/0";
    ASSERT_TRUE(palette.complete());
    const std::string full = palette.restore_sequence();
    // With all 16 entries known no reset is needed, and each is set to its saved text.
    EXPECT_EQ(full.find("\x1b]104"), std::string::npos);
    EXPECT_NE(full.find("\x1b]4;0;rgb:0/0/0\x07"), std::string::npos);
    EXPECT_NE(full.find("\x1b]4;15;rgb:15/0/0\x07"), std::string::npos);

    palette.color_texts[7].clear();
    EXPECT_FALSE(palette.complete());
    const std::string partial = palette.restore_sequence();
    // True only if the sequence starts with the reset. It has to come first, because a reset after
    // the saved entries would undo them.
    EXPECT_EQ(partial.rfind("\x1b]104\x07", 0), 0u);
    // Entry 7 is left to the reset: setting it without a known colour would write an empty one.
    EXPECT_EQ(partial.find(";7;"), std::string::npos);

    EXPECT_EQ(terminal::SavedPalette{}.restore_sequence(), "\x1b]104\x07");
}

TEST(TerminalCaps, StartQueriesAskWhatIsRequestedAndEndWithTheDeviceAttributes) {
    // The utf8 and version flags stay at their defaults; the UTF-8 test gets a request of its own
    // at the end.
    terminal::ProbeRequest everything;
    everything.palette = everything.direct_color = everything.synchronized = true;
    const std::string all = terminal::StartQueries(everything);
    EXPECT_NE(all.find("\x1b]4;0;?\x07"), std::string::npos);
    EXPECT_NE(all.find("\x1b]4;15;?\x07"), std::string::npos);
    // The direct colour is set, read back and reset before anything is drawn.
    EXPECT_NE(all.find("\x1b[38:2::1:2:3m\x1bP$qm\x1b\\\x1b[0m"), std::string::npos);
    EXPECT_NE(all.find("\x1bP+q524742\x1b\\"), std::string::npos);
    EXPECT_NE(all.find("\x1b[?2026$p"), std::string::npos);
    EXPECT_NE(all.find("\x1bP+q5463\x1b\\"), std::string::npos);
    // What a terminal prints of a DCS it does not know is erased before the last answer.
    EXPECT_EQ(all.substr(all.size() - 11), "\x1b[6n\r\x1b[K\x1b[c");
    // Nothing here could leave text on the screen, so the carriage return and the erase are left
    // out.
    EXPECT_EQ(terminal::StartQueries(terminal::ProbeRequest{}), "\x1b[6n\x1b[c");
    terminal::ProbeRequest utf8;
    utf8.utf8 = true;
    // One character of two bytes is printed from column 1. A UTF-8 terminal then reports column 2,
    // one that takes the bytes singly usually column 3, and the erase removes it before the last
    // answer.
    EXPECT_EQ(terminal::StartQueries(utf8), "\r\xc3\xa9\x1b[6n\r\x1b[K\x1b[c");
}

TEST(TerminalCaps, DirectColourAndSynchronizedOutputAreWhatTheRepliesSay) {
    struct Case {
        const char* name;
        const char* replies;
        bool direct_color, synchronized, complete;
    };
    // Direct colour needs one proof: the foreground 1, 2, 3 read back in any of its spellings, or
    // RGB or Tc reported present. The leading 0 in 0$r is ignored, but in 0+r it means absent. For
    // mode 2026 the states 1, 2 and 3 count as supported, 0 and 4 do not.
    const Case cases[] = {
        {"xterm", "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP0+r524742\x1b\\\x1b[?2026;0$y\x1b[?1;2c", true,
         false, true},
        {"semicolon form", "\x1bP1$r38;2;1;2;3m\x1b\\\x1b[?1;2c", true, false, true},
        {"colon form, no colour space", "\x1bP1$r0;38:2:1:2:3m\x1b\\\x1b[?1;2c", true, false, true},
        {"older xterm's 0$r", "\x1bP0$r0;38:2::1:2:3m\x1b\\\x1b[?1;2c", true, false, true},
        {"rounded to 256 colours", "\x1bP1$r0;38;5;16m\x1b\\\x1b[?1;2c", false, false, true},
        {"another colour", "\x1bP1$r0;38:2::1:2:4m\x1b\\\x1b[?1;2c", false, false, true},
        {"background only", "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?1;2c", false, false, true},
        {"RGB capability", "\x1bP1+r524742=38\x1b\\\x1b[?2026;2$y\x1b[?1;2c", true, true, true},
        {"Tc capability", "\x1bP1+r5463=\x1b\\\x1b[?1;2c", true, false, true},
        {"Tc unknown", "\x1bP0+r5463\x1b\\\x1b[?1;2c", false, false, true},
        {"another capability", "\x1bP1+r636F6C6F7273=323536\x1b\\\x1b[?1;2c", false, false, true},
        {"mode 2026 set", "\x1b[?2026;1$y\x1b[?62c", false, true, true},
        {"mode 2026 set for good", "\x1b[?2026;3$y\x1b[?62c", false, true, true},
        {"mode 2026 reset for good", "\x1b[?2026;4$y\x1b[?62c", false, false, true},
        {"another mode", "\x1b[?2027;1$y\x1b[?62c", false, false, true},
        {"no answers yet", "\x1bP1$r0;38:2::1:2:3m\x1b\\", true, false, false},
    };
    for (const Case& c : cases) {
        const terminal::ProbeResult result = terminal::SummarizeReplies(Parse({c.replies}));
        EXPECT_EQ(result.direct_color, c.direct_color) << c.name;
        EXPECT_EQ(result.synchronized, c.synchronized) << c.name;
        // Follows the device attributes alone. The last row lacks them, so it is incomplete
        // although its direct colour is already found.
        EXPECT_EQ(result.complete, c.complete) << c.name;
    }
}

}  // namespace

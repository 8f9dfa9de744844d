#include "frontend/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using frontend::ColorMode;
using frontend::TerminalReply;
using Kind = frontend::TerminalReply::Kind;

TEST(TerminalCaps, ColourModeFollowsForcingThenPaletteThenTheEnvironment) {
    struct Case {
        const char* term;
        const char* colorterm;
        bool terminfo_rgb;
        const char* forced;  // "" = not forced
        bool palette_readable;
        ColorMode want;
        ColorMode want_direct;
    };
    const Case cases[] = {
        {"xterm-256color", "truecolor", false, "", false, ColorMode::kTruecolor,
         ColorMode::kTruecolor},
        {"xterm-256color", "24bit", false, "", false, ColorMode::kTruecolor, ColorMode::kTruecolor},
        {"xterm-256color", "", false, "", false, ColorMode::kIndexed256, ColorMode::kIndexed256},
        {"xterm-256color", "yes", false, "", false, ColorMode::kIndexed256, ColorMode::kIndexed256},
        {"xterm-direct", "", true, "", false, ColorMode::kTruecolor, ColorMode::kTruecolor},
        {"screen-256color", "truecolor", false, "", false, ColorMode::kIndexed256,
         ColorMode::kIndexed256},
        {"screen.xterm-256color", "truecolor", true, "", false, ColorMode::kTruecolor,
         ColorMode::kTruecolor},
        {"tmux-256color", "truecolor", false, "", false, ColorMode::kTruecolor,
         ColorMode::kTruecolor},
        {"xterm", "", false, "", true, ColorMode::kPalette, ColorMode::kIndexed256},
        {"xterm", "truecolor", false, "", true, ColorMode::kPalette, ColorMode::kTruecolor},
        {"xterm", "truecolor", false, "256", true, ColorMode::kIndexed256, ColorMode::kTruecolor},
        {"xterm", "", false, "truecolor", true, ColorMode::kTruecolor, ColorMode::kIndexed256},
        {"xterm", "", false, "palette", false, ColorMode::kPalette, ColorMode::kIndexed256},
    };
    for (const Case& c : cases) {
        frontend::TerminalTraits traits;
        traits.direct_color = frontend::HasDirectColor(c.term, c.colorterm, c.terminfo_rgb);
        traits.palette_readable = c.palette_readable;
        if (*c.forced) {
            traits.forced_mode = frontend::ParseColorMode(c.forced);
            ASSERT_TRUE(traits.forced_mode) << c.forced;
        }
        const std::string name = std::string(c.term) + " / " + c.colorterm + " / " + c.forced;
        EXPECT_EQ(frontend::ChooseColorMode(traits), c.want) << name;
        EXPECT_EQ(frontend::DirectColorMode(traits), c.want_direct) << name;
    }
    for (const char* bad : {"", "TrueColor", "16", "palette "})
        EXPECT_FALSE(frontend::ParseColorMode(bad)) << bad;
}

// Entries compiled here, so the check does not depend on which ones the machine has.
TEST(TerminalCaps, TerminfoKnowsWhichEntriesHaveDirectColour) {
    const std::string directory = std::string(VELVET_BINARY_DIR) + "/terminfo_test";
    const std::string source = directory + "/entries.src";
    std::filesystem::create_directories(directory);
    std::ofstream(source) << "velvet-rgb|direct colour by RGB,\n\tRGB, colors#0x1000000,\n"
                             "velvet-tc|direct colour by Tc,\n\tTc,\n"
                             "velvet-plain|256 colours only,\n\tcolors#256,\n";
    ASSERT_EQ(std::system(("tic -x -o " + directory + " " + source).c_str()), 0);
    const char* previous = std::getenv("TERMINFO");
    const std::string saved = previous ? previous : "";
    setenv("TERMINFO", directory.c_str(), 1);
    EXPECT_TRUE(frontend::TerminfoHasRgb("velvet-rgb"));
    EXPECT_TRUE(frontend::TerminfoHasRgb("velvet-tc"));
    EXPECT_FALSE(frontend::TerminfoHasRgb("velvet-plain"));
    EXPECT_FALSE(frontend::TerminfoHasRgb("no-such-terminal-type"));
    EXPECT_FALSE(frontend::TerminfoHasRgb(""));
    if (previous)
        setenv("TERMINFO", saved.c_str(), 1);
    else
        unsetenv("TERMINFO");
}

std::vector<TerminalReply> Parse(std::initializer_list<std::string_view> chunks) {
    frontend::ReplyParser parser;
    std::vector<TerminalReply> replies;
    for (std::string_view chunk : chunks) parser.Feed(chunk, replies);
    return replies;
}

TEST(TerminalCaps, RepliesAreSeparatedFromKeysWhateverTheirSplit) {
    const std::string xterm_answers =
        "\x1b]4;0;rgb:0000/0000/0000\x07\x1b]4;15;rgb:ffff/ffff/ffff\x1b\\"
        "\x1b[12;1R\x1b[?64;1;2;6;9;15;18;21;22c";
    for (size_t split = 0; split <= xterm_answers.size(); ++split) {
        const auto replies = Parse({std::string_view(xterm_answers).substr(0, split),
                                    std::string_view(xterm_answers).substr(split)});
        ASSERT_EQ(replies.size(), 4u) << "split at " << split;
        EXPECT_EQ(replies[0].kind, Kind::kPaletteColor);
        EXPECT_EQ(replies[0].index, 0);
        EXPECT_EQ(replies[0].color_text, "rgb:0000/0000/0000");
        EXPECT_EQ(replies[1].index, 15);
        EXPECT_EQ(replies[1].color_text, "rgb:ffff/ffff/ffff");
        EXPECT_EQ(replies[2].kind, Kind::kCursorPosition);
        EXPECT_EQ(replies[2].row, 12);
        EXPECT_EQ(replies[2].column, 1);
        EXPECT_EQ(replies[3].kind, Kind::kDeviceAttributes);
    }

    // Keys around and inside replies, garbage and answers this port cannot use.
    const auto replies =
        Parse({"a\x03", "\x1b]4;1;rgb:ab/cd\x07", "\x1b]4;2;#ff0000\x07", "\x1b]4;16;rgb:1/2/3\x07",
               "\x1b[A", "\x1b[12R", "\x1b[5;", "\x1c", "\x1b]4;3;rgb:1/22/333\x07", "\x1b[?1;2c"});
    std::string keys;
    std::vector<Kind> kinds;
    for (const TerminalReply& reply : replies) {
        if (reply.kind == Kind::kKey)
            keys += reply.key;
        else
            kinds.push_back(reply.kind);
    }
    EXPECT_EQ(keys, "a\x03\x1c");
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], Kind::kPaletteColor);
    EXPECT_EQ(kinds[1], Kind::kDeviceAttributes);
}

TEST(TerminalCaps, ColourTextsAreHandedBackOnlyWhenPlainRgb) {
    for (const char* good : {"rgb:0/0/0", "rgb:ffff/8000/00", "rgb:aB/Cd/eF"})
        EXPECT_TRUE(frontend::IsRgbColorText(good)) << good;
    for (const char* bad : {"rgb:", "rgb:1/2", "rgb:1/2/3/4", "rgb:12345/0/0", "rgb://0",
                            "rgb:1/2/3\x1b", "rgbi:1/1/1", "#ffffff", "rgb:g/0/0"})
        EXPECT_FALSE(frontend::IsRgbColorText(bad)) << bad;
}

TEST(TerminalCaps, SavedPaletteIsWrittenBackOrResetWhereIncomplete) {
    frontend::SavedPalette palette;
    for (int i = 0; i < 16; ++i) palette.color_texts[i] = "rgb:" + std::to_string(i) + "/0/0";
    ASSERT_TRUE(palette.complete());
    const std::string full = palette.RestoreSequence();
    EXPECT_EQ(full.find("\x1b]104"), std::string::npos);
    EXPECT_NE(full.find("\x1b]4;0;rgb:0/0/0\x07"), std::string::npos);
    EXPECT_NE(full.find("\x1b]4;15;rgb:15/0/0\x07"), std::string::npos);

    palette.color_texts[7].clear();
    EXPECT_FALSE(palette.complete());
    const std::string partial = palette.RestoreSequence();
    EXPECT_EQ(partial.rfind("\x1b]104\x07", 0), 0u);
    EXPECT_EQ(partial.find(";7;"), std::string::npos);

    EXPECT_EQ(frontend::SavedPalette{}.RestoreSequence(), "\x1b]104\x07");
}

TEST(TerminalCaps, StartQueriesEndWithTheDeviceAttributesQuery) {
    const std::string with_palette = frontend::StartQueries(true);
    EXPECT_NE(with_palette.find("\x1b]4;0;?\x07"), std::string::npos);
    EXPECT_NE(with_palette.find("\x1b]4;15;?\x07"), std::string::npos);
    EXPECT_EQ(frontend::StartQueries(false), "\x1b[6n\x1b[c");
    EXPECT_EQ(with_palette.substr(with_palette.size() - 3), "\x1b[c");
}

}  // namespace

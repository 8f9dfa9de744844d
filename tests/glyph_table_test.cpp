/*
 * Sends one frame through a glyph table, a screen encoder and a virtual terminal, and compares the
 * characters that arrive with those wanted. For byte codesets the terminal gets a decoder made
 * with iconv, so the comparison is in characters a reader would see and not in raw bytes. The
 * codeset and the alternate set go into the table together, and either of them can supply a line.
 * The second test takes the refusals: no table comes back, and the error text must match exactly.
 */
#include "terminal/glyph_table.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "pc/vga.h"
#include "terminal/screen_encoder.h"
#include "virtual_terminal.h"

namespace {

using terminal::AlternateCharset;
using terminal::GlyphTable;

// The alternate sets of xterm (designated as G0) and of the Linux console (G1, shifted).
const AlternateCharset kXtermAlternate{"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
                                       "\x1b(0", "\x1b(B", ""};
// The long string holds pairs in the manner of terminfo's acsc, a VT100 line letter and then the
// byte that draws it; the next two strings switch the set on and off. The fourth designates G1,
// which a shift alone would not do. The 00 pair, absent from the xterm set, is what turns the
// separator square into █ here and not into ·.
const AlternateCharset kConsoleAlternate{
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f", "\x1b)0"};

// One byte of `codeset` as the character it stands for.
char32_t Decode(const std::string& codeset, uint8_t byte) {
    iconv_t converter = iconv_open("UTF-32LE", codeset.c_str());
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* in_at = in;
    char* out_at = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = 4;
    // iconv gives size_t(-1) for a byte that the codeset does not define. That becomes U+FFFD,
    // which no wanted string contains, so the case fails visibly.
    const size_t converted = iconv(converter, &in_at, &in_left, &out_at, &out_left);
    iconv_close(converter);
    if (converted == static_cast<size_t>(-1)) return U'\uFFFD';
    // UTF-32LE puts the low byte first, so the character is assembled by shifts and does not
    // depend on the host's byte order: 02 25 00 00 becomes U+2502, the │.
    return out[0] | out[1] << 8 | out[2] << 16 | char32_t{out[3]} << 24;
}

TEST(GlyphTable, TheShowsCharactersInEveryCharacterSetThatCanDrawThem) {
    // The show's screens: text, single lines, the double line and the separator square.
    const std::string glyphs = "V\xC4\xB3\xCD\xFE\xC9";
    struct Case {
        const char* codeset;
        const AlternateCharset* alternate;
        std::u32string want;  // as the terminal shows them
    };
    const AlternateCharset none;
    const Case cases[] = {
        {"UTF-8", &none, U"V─│═■╔"},
        {"utf8", &kXtermAlternate, U"V─│═■╔"},
        {"KOI8-R", &none, U"V─│═■╔"},  // all of them its own
        {"IBM437", &none, U"V─│═■╔"},
        {"ISO-8859-1", &kXtermAlternate, U"V─│─·┌"},  // lines drawn single, · for ■
        {"ISO-8859-1", &kConsoleAlternate, U"V─│─█┌"},
        {"ANSI_X3.4-1968", &kConsoleAlternate, U"V─│─█┌"},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::string(c.codeset) + (c.alternate == &kXtermAlternate     ? " on xterm"
                                      : c.alternate == &kConsoleAlternate ? " on the console"
                                                                          : "");
        std::string error;
        const std::optional<GlyphTable> table =
            GlyphTable::for_charset(c.codeset, *c.alternate, error);
        ASSERT_TRUE(table) << name << ": " << error;
        pc::Frame frame;
        for (int i = 0; i < 16; ++i)
            frame.colors[i] = pc::PowerOnDacColor(pc::Vga::palette_register(i));
        // The glyphs take every second column of the top row, 40 to 50. A stray byte or a set left
        // switched on would show in the gaps, of which column 41 is checked below.
        for (size_t i = 0; i < glyphs.size(); ++i)
            frame.cells[40 + i * 2] = {static_cast<uint8_t>(glyphs[i]), 7};
        testing_terminal::VirtualTerminal terminal(80, 25);
        if (!table->utf8()) {
            const std::string codeset = c.codeset;
            terminal.set_byte_decoder([codeset](uint8_t byte) { return Decode(codeset, byte); });
        }
        terminal::ScreenEncoder encoder(terminal::ColorMode::kTruecolor);
        encoder.set_glyphs(*table);
        // The enabling string goes ahead of the frame, because a set has to be designated before a
        // shift can select it.
        std::string bytes = table->enable_alternate();
        encoder.encode(frame, bytes);
        encoder.finish(bytes);
        terminal.feed(bytes);
        ASSERT_TRUE(terminal.errors().empty()) << name << ": " << terminal.errors().front();
        std::u32string shown;
        for (size_t i = 0; i < glyphs.size(); ++i)
            shown += terminal.cell(static_cast<int>(40 + i * 2), 0).code_point;
        EXPECT_TRUE(shown == c.want) << name;
        EXPECT_EQ(terminal.cell(41, 0).code_point, U' ') << name;
        EXPECT_FALSE(terminal.in_alternate()) << name << ": handed back in the line-drawing set";
    }
}

TEST(GlyphTable, ACharacterSetThatCannotDrawLinesSaysWhatToSet) {
    struct Case {
        const char* codeset;
        const char* error;
    };
    // The first two sets can be written but hold no line characters, and here no alternate set
    // helps out. The third is unknown, which gives a different message.
    const Case cases[] = {
        {"ANSI_X3.4-1968",
         "cannot draw lines in ANSI_X3.4-1968 on this terminal; use a UTF-8 locale, e.g. "
         "LANG=C.UTF-8"},
        {"ISO-8859-1",
         "cannot draw lines in ISO-8859-1 on this terminal; use a UTF-8 locale, e.g. LANG=C.UTF-8"},
        {"NO-SUCH-SET",
         "cannot write in the character set NO-SUCH-SET; use a UTF-8 locale, e.g. LANG=C.UTF-8"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(GlyphTable::for_charset(c.codeset, AlternateCharset{}, error)) << c.codeset;
        EXPECT_EQ(error, c.error);
    }
    // An alternate set that lacks the lines is no help.
    std::string error;
    // Only the pairs for ` and a are given; q and x, which draw ─ and │, are missing.
    EXPECT_FALSE(
        GlyphTable::for_charset("ANSI_X3.4-1968", {"``aa", "\x1b(0", "\x1b(B", ""}, error));
    // Case and the hyphen do not matter, but the UTF prefix alone is not enough: UTF-16 is
    // refused.
    for (const char* utf8 : {"UTF-8", "utf8", "UTF8", "utf-8"})
        EXPECT_TRUE(terminal::IsUtf8Codeset(utf8));
    for (const char* other : {"ISO-8859-1", "UTF-16", "", "ANSI_X3.4-1968"})
        EXPECT_FALSE(terminal::IsUtf8Codeset(other));
}

}  // namespace

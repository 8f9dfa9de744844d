/*
 * Checks the map from CP437 bytes to Unicode twice: chosen bytes against known glyphs, then bytes
 * 1 to 255 by rule. The second test decodes the UTF-8 text back to a code point, which holds the
 * text lookup and the code point lookup to each other.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Expects one well-formed sequence of one to three bytes. For E2 96 88 the lead gives 2, then 2 <<
// 6 | 0x16 = 0x96, then 0x96 << 6 | 8 = 0x2588.
char32_t DecodeUtf8(std::string_view bytes) {
    const auto lead = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() == 1) return lead;
    char32_t code_point = bytes.size() == 2 ? lead & 0x1F : lead & 0x0F;
    for (size_t i = 1; i < bytes.size(); ++i) code_point = code_point << 6 | (bytes[i] & 0x3F);
    return code_point;
}

TEST(Cp437, KnownCharactersReachTheTerminalAsTheirUnicodeGlyphs) {
    struct Case {
        uint8_t character;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, " "},      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},
        {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {'A', "A"},       {0x7F, "\u2302"}, {0x80, "\u00C7"},
        {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"},
        {0xE6, "\u00B5"}, {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminal::Cp437Utf8(c.character), c.utf8) << int(c.character);
}

TEST(Cp437, EveryCharacterIsOnePrintableCodePointAndAllDiffer) {
    std::set<char32_t> seen;
    // Byte 0 is left out because it is shown as a space, as 0x20 is, and would count as a
    // duplicate.
    for (int character = 1; character < 256; ++character) {
        const std::string_view utf8 = terminal::Cp437Utf8(static_cast<uint8_t>(character));
        ASSERT_GE(utf8.size(), 1u);
        ASSERT_LE(utf8.size(), 3u);
        const char32_t code_point = DecodeUtf8(utf8);
        EXPECT_EQ(code_point, terminal::Cp437CodePoint(static_cast<uint8_t>(character)));
        // Nothing a terminal would act on: no C0 or C1 control, no DEL.
        EXPECT_FALSE(code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) << character;
        EXPECT_TRUE(seen.insert(code_point).second) << "duplicate for " << character;
    }
}

}  // namespace

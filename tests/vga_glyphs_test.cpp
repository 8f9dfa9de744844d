/*
 * Checks the glyph shapes and the code page 437 table that the picture code draws and translates
 * with. A few glyphs are compared dot by dot as text drawings, and wider loops then test rules
 * over all 256 characters: when the ninth dot is lit, which characters are blank, and that the
 * code points differ.
 */
#include "picture/vga_glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "picture/cp437_table.h"

namespace {

// Draws a glyph as sixteen strings from the top line down. Bit 100h is the leftmost dot and bit 1
// the ninth, so a row of 030h becomes "...##....".
std::vector<std::string> GlyphArt(uint8_t character) {
    std::vector<std::string> art;
    for (int line = 0; line < picture::kGlyphHeight; ++line) {
        const uint16_t row = picture::GlyphRow9(character, line);
        std::string text;
        for (int x = 0; x < picture::kGlyphWidth; ++x) text += (row & (0x100 >> x)) ? '#' : '.';
        art.push_back(text);
    }
    return art;
}

// The IBM VGA ROM's 8x16 shapes in 9-dot mode; the last column is the ninth dot.
TEST(VgaGlyphs, NineBySixteenShapesOfTheVgaFont) {
    struct Case {
        uint8_t character;
        std::vector<std::string> art;
    };
    const std::string blank = ".........";
    const std::string full = "#########";
    const Case cases[] = {
        {0xB3, std::vector<std::string>(16, "...##....")},  // │: no ninth dot below C0h
        {0xC4,
         {blank, blank, blank, blank, blank, blank, blank, full,  // ─ joins its neighbours
          blank, blank, blank, blank, blank, blank, blank, blank}},
        {0xCD,
         {blank, blank, blank, blank, blank, full, blank, full,  // ═
          blank, blank, blank, blank, blank, blank, blank, blank}},
        {0xDB, std::vector<std::string>(16, full)},  // █
        {0x41,
         {blank, blank, "...#.....", "..###....", ".##.##...", "##...##..", "##...##..",
          "#######..", "##...##..", "##...##..", "##...##..", "##...##..", blank, blank, blank,
          blank}},
        {0xFE,
         {blank, blank, blank, blank, ".#####...", ".#####...", ".#####...", ".#####...",
          ".#####...", ".#####...", ".#####...", blank, blank, blank, blank, blank}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphArt(c.character), c.art) << std::hex << int(c.character);
}

TEST(VgaGlyphs, NinthColumnRepeatsTheEighthOnlyForC0ToDF) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int character = 0; character < 256; ++character) {
        const bool repeats = character >= 0xC0 && character <= 0xDF;
        for (int line = 0; line < picture::kGlyphHeight; ++line) {
            const uint16_t row = picture::GlyphRow9(static_cast<uint8_t>(character), line);
            const bool eighth = row & 2, ninth = row & 1;
            // Tested both ways: inside the range the ninth dot equals the eighth, and outside it
            // stays dark even where the eighth is lit.
            EXPECT_EQ(ninth, repeats && eighth) << std::hex << character << " line " << line;
        }
    }
}

TEST(VgaGlyphs, EveryCharacterButTheThreeBlanksHasAShape) {
    for (int character = 0; character < 256; ++character) {
        bool inked = false;
        for (int line = 0; line < picture::kGlyphHeight; ++line)
            inked |= picture::GlyphRow9(static_cast<uint8_t>(character), line) != 0;
        const bool blank = character == 0x00 || character == 0x20 || character == 0xFF;
        EXPECT_EQ(inked, !blank) << std::hex << character;
    }
}

TEST(Cp437, MapsEachCharacterToItsOwnCodePoint) {
    std::vector<char32_t> seen(picture::kCp437ToUnicode.begin(), picture::kCp437ToUnicode.end());
    // std::unique drops only neighbouring equals, so the copy is sorted first. A second shared
    // code point would bring the count down to 254.
    std::sort(seen.begin(), seen.end());
    // Only 00h shares a code point, the space, with 20h: both are blanks.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(), 255);
    // The count alone would also pass a table with two entries swapped; these fixed entries pin
    // the places.
    EXPECT_EQ(picture::kCp437ToUnicode[0x00], U' ');
    EXPECT_EQ(picture::kCp437ToUnicode[0xFE], U'\u25A0');
    EXPECT_EQ(picture::kCp437ToUnicode[0xC4], U'\u2500');
    EXPECT_EQ(picture::kCp437ToUnicode[0xCD], U'\u2550');
    EXPECT_EQ(picture::kCp437ToUnicode[0xB3], U'\u2502');
    EXPECT_EQ(picture::kCp437ToUnicode[0x01], U'\u263A');
    EXPECT_EQ(picture::kCp437ToUnicode[0x7F], U'\u2302');
}

}  // namespace

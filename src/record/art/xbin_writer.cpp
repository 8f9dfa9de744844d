/*
 * Builds the file in memory by appending header, palette, font and cells in turn; no offsets are
 * stored, so a reader finds each part only by the sizes and flags before it.
 */
#include "record/art/xbin_writer.h"

#include "picture/vga_glyphs.h"

namespace record {

namespace {

constexpr uint8_t kFlagPalette = 1 << 0;
constexpr uint8_t kFlagFont = 1 << 1;
// Left clear: bit 7 of an attribute blinks, as the VGA BIOS sets text mode up; no
// compression, no 512-character font.

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
    // Low byte first: 80 columns become 50h, 00h.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeXBin(const pc::Frame& frame) {
    std::vector<uint8_t> out = {'X', 'B', 'I', 'N', 0x1A};
    out.reserve(kXBinFileBytes);
    PutWord(out, pc::kTextColumns);
    PutWord(out, pc::kTextRows);
    out.push_back(picture::kGlyphHeight);
    // The flags announce the two blocks appended next; dropping either block means clearing its
    // flag.
    out.push_back(kFlagPalette | kFlagFont);
    for (const pc::Rgb6 color : frame.colors) {
        out.push_back(color.red);
        out.push_back(color.green);
        out.push_back(color.blue);
    }
    // Sixteen bytes a character, top line first: the glyph of 41h starts 1040 bytes into the font.
    for (int character = 0; character < 256; ++character)
        for (int line = 0; line < picture::kGlyphHeight; ++line)
            out.push_back(picture::GlyphRow8(static_cast<uint8_t>(character), line));
    for (const pc::TextCell& cell : frame.cells) {
        out.push_back(cell.character);
        out.push_back(cell.attribute);
    }
    return out;
}

}  // namespace record

#include "record/art/ansi_writer.h"

#include <cstdio>

#include "pc/vga.h"

namespace record {

namespace {

// SGR 30-37 and 40-47 are black, red, green, yellow, blue, magenta, cyan, white; the
// PC's colours 0-7 run black, blue, green, cyan, red, magenta, brown, light grey.
constexpr int kAnsiColorOfPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Bytes that readers act on instead of drawing: bell, backspace, tab, line feed,
// carriage return, the end-of-file byte and escape.
bool IsReaderControl(uint8_t character) {
    switch (character) {
        case 0x07:
        case 0x08:
        case 0x09:
        case 0x0A:
        case 0x0D:
        case 0x1A:
        case 0x1B:
            return true;
        default:
            return false;
    }
}

void AppendSgr(uint8_t attribute, std::string& out) {
    out += "\x1b[0";
    if (attribute & 0x08) out += ";1";
    if (attribute & 0x80) out += ";5";
    out += ";3" + std::to_string(kAnsiColorOfPcColor[attribute & 7]);
    out += ";4" + std::to_string(kAnsiColorOfPcColor[(attribute >> 4) & 7]);
    out += 'm';
}

}  // namespace

bool HasStandardTextColors(const pc::Frame& frame) {
    const pc::Vga standard;
    for (int color = 0; color < 16; ++color)
        if (!(frame.colors[color] == standard.attribute_color(color))) return false;
    return true;
}

std::string AnsiRefusal(const pc::Frame& frame) {
    if (!HasStandardTextColors(frame))
        return "the screen's colours are not the standard 16, which is all ANSI can name";
    for (int row0 = 0; row0 < pc::kTextRows; ++row0) {
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0) {
            const uint8_t character = frame.cell(column0, row0).character;
            if (!IsReaderControl(character)) continue;
            char reason[96];
            std::snprintf(reason, sizeof reason,
                          "character %02Xh at column %d, row %d is a control code in ANSI",
                          character, column0 + 1, row0 + 1);
            return reason;
        }
    }
    return {};
}

std::string EncodeAnsi(const pc::Frame& frame) {
    // Every row whole, with no line breaks: the viewer moves to the next row by itself
    // after the 80th column, and a blank keeps its colours (a row cut short would read
    // back in the viewer's own) and makes the picture all 25 rows tall.
    std::string out;
    int attribute = -1;
    for (int row0 = 0; row0 < pc::kTextRows; ++row0) {
        for (int column0 = 0; column0 < pc::kTextColumns; ++column0) {
            const pc::TextCell& cell = frame.cell(column0, row0);
            if (cell.attribute != attribute) {
                AppendSgr(cell.attribute, out);
                attribute = cell.attribute;
            }
            // 00h is a blank glyph in the VGA font, as the space is.
            out += static_cast<char>(cell.character == 0x00 ? ' ' : cell.character);
        }
    }
    out += "\x1b[0m";
    return out;
}

}  // namespace record

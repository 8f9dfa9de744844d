#include "textscreen/line_drawing.h"

#include "pc/program_image.h"

namespace textscreen {

const std::array<BoxJunction, 40> BoxJunctionTable = {{
    {0xB3, "1100"}, {0xB4, "1110"}, {0xB5, "1120"}, {0xB6, "2210"}, {0xB7, "0210"}, {0xB8, "0120"},
    {0xB9, "2220"}, {0xBA, "2200"}, {0xBB, "0220"}, {0xBC, "2020"}, {0xBD, "2010"}, {0xBE, "1020"},
    {0xBF, "0110"}, {0xC0, "1001"}, {0xC1, "1011"}, {0xC2, "0111"}, {0xC3, "1101"}, {0xC4, "0011"},
    {0xC5, "1111"}, {0xC6, "1102"}, {0xC7, "2201"}, {0xC8, "2002"}, {0xC9, "0202"}, {0xCA, "2022"},
    {0xCB, "0222"}, {0xCC, "2202"}, {0xCD, "0022"}, {0xCE, "2222"}, {0xCF, "1022"}, {0xD0, "2011"},
    {0xD1, "0122"}, {0xD2, "0211"}, {0xD3, "2001"}, {0xD4, "1002"}, {0xD5, "0102"}, {0xD6, "0201"},
    {0xD7, "2211"}, {0xD8, "1122"}, {0xD9, "1010"}, {0xDA, "0101"},
}};

namespace {

constexpr uint8_t kSingleLine = 0xC4;  // ─
constexpr uint8_t kDoubleLine = 0xCD;  // ═
constexpr char kNoArms[] = "0000";
enum Arm { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };

// The coordinates are bytes on the PC: a neighbour's coordinate outside 0..255 is a
// range error, raised only when that neighbour is consulted.
uint8_t RangeCheckedByte(int coordinate) {
    if (coordinate < 0 || coordinate > 255) pc::RunError(201, pc::image::kLineCoordinateRange);
    return static_cast<uint8_t>(coordinate);
}

char ArmOf(const TextScreen& screen, int column, int row, Arm arm) {
    return JunctionCode(screen.GetCell(RangeCheckedByte(column), RangeCheckedByte(row)))[arm];
}

}  // namespace

std::string JunctionCode(uint8_t character) {
    for (const BoxJunction& junction : BoxJunctionTable)
        if (junction.character == character) return junction.arm_code;
    return kNoArms;
}

void SwapBytes(uint8_t& a, uint8_t& b) {
    const uint8_t kept = a;
    a = b;
    b = kept;
}

void DrawHLine(TextScreen& screen, uint8_t x1, uint8_t x2, uint8_t y, char style) {
    uint8_t line_character;
    if (style == '1') {
        line_character = kSingleLine;
    } else if (style == '2') {
        line_character = kDoubleLine;
    } else {
        return;
    }
    if (x1 > x2) SwapBytes(x1, x2);
    // Each cell is written before the next is read, so the next cell's left arm comes
    // from what was just drawn.
    for (int x = x1; x <= x2; ++x) {
        std::string code = JunctionCode(screen.GetCell(static_cast<uint8_t>(x), y));
        // Single arms already on screen stay; the others take what the neighbour offers.
        if (code[kUp] != '1') code[kUp] = ArmOf(screen, x, y - 1, kDown);
        if (code[kDown] != '1') code[kDown] = ArmOf(screen, x, y + 1, kUp);
        if (code[kLeft] != '1') code[kLeft] = ArmOf(screen, x - 1, y, kRight);
        if (code[kRight] != '1') code[kRight] = x < x2 ? style : ArmOf(screen, x + 1, y, kLeft);
        uint8_t drawn = line_character;
        for (const BoxJunction& junction : BoxJunctionTable) {
            if (code == junction.arm_code) {
                drawn = junction.character;
                break;
            }
        }
        screen.PutCell(static_cast<uint8_t>(x), y, drawn);
    }
}

}  // namespace textscreen

#include "show/closing.h"

#include <array>
#include <cstdint>

namespace show {

namespace {

struct Piece {
    std::string_view text;
    uint8_t text_color;
};

constexpr uint8_t kGreen = 2;
constexpr uint8_t kLightGreen = 10;
constexpr std::string_view kSeparator = " \xFE ";

constexpr std::array<Piece, 7> kClosingPieces = {{
    {"Velvet Circuits", kGreen},
    {kSeparator, kLightGreen},
    {kBoardPhoneNumber, kGreen},
    {kSeparator, kLightGreen},
    {"Code - Cinder Kite", kGreen},
    {kSeparator, kLightGreen},
    {"Codename \"GRiM PELiCAN\"", kGreen},
}};

}  // namespace

// The page before left every colour black, so the standard ones come back first.
void ClosingLine(Stage& stage) {
    stage.console.ClrScr();
    stage.dac.ResetTextPalette();
    for (const Piece& piece : kClosingPieces) {
        stage.console.TextColor(piece.text_color);
        stage.console.Write(piece.text);
    }
}

}  // namespace show

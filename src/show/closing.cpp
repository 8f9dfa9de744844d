#include "show/closing.h"

#include <array>
#include <cstdint>

#include "runtime/clock_arithmetic.h"

namespace show {

namespace {

struct Piece {
    std::string_view text;
    uint8_t text_color;
};

constexpr uint8_t kGreen = 2;
constexpr uint8_t kLightGreen = 10;
constexpr std::string_view kSeparator = " \xFE ";
constexpr int32_t kClosingWaitSeconds = 3;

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

// Seconds of the time of day, not elapsed time: the hundredths play no part, and past
// midnight the difference jumps by most of a day and ends the wait at once.
void WaitThreeSeconds(pc::Console& console, const std::function<void()>& give_time_slice) {
    const pc::TimeOfDay start = console.GetTime();
    int32_t elapsed_s = 0;
    do {
        give_time_slice();
        const pc::TimeOfDay now = console.GetTime();
        elapsed_s = runtime::SecondsBetween(start.hour, start.minute, start.second, now.hour,
                                            now.minute, now.second);
    } while (elapsed_s < kClosingWaitSeconds);
}

}  // namespace show

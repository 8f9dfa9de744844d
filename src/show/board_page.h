#pragma once
// The board information page: networks, files and doors on the left, affiliations and
// distribution sites on the right of a vertical divider, each text revealed by a bright
// head with a fading trail on a grey-teal background.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "palette/dac.h"
#include "show/program.h"

namespace show {

struct BoardText {
    uint8_t column, row;
    // The gradient set up before the text; none keeps the one before.
    std::optional<palette::DacColor> ramp;
    std::string_view text;
    uint8_t reveal_mode;  // 0 rightwards, 2 downwards
    uint16_t delay_ms;    // per reveal step
};

// The page in the order it is drawn.
extern const std::array<BoardText, 29> kBoardTexts;

inline constexpr palette::DacColor kBoardBackground{23, 31, 32};

// Starts with every text colour black; returns with them black again, the window the
// whole screen and the cursor at column 1, row 1.
void BoardPage(Stage& stage);

}  // namespace show

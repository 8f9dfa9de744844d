#pragma once
// The colours of the 256-colour palette that every such terminal agrees on: the 6x6x6
// cube (entries 16-231) and the grey ramp (232-255). Entries 0-15 follow the user's
// theme, so a colour is never matched to them.

#include <cstdint>

#include "pc/colors.h"

namespace terminal {

inline constexpr int kFirstCubeColor = 16;
inline constexpr int kFirstGreyColor = 232;

// The colour of entry `index`, 16..255.
pc::Rgb8 Xterm256Color(int index);

// The entry in 16..255 nearest to `color` (squared distance in RGB; the cube wins a tie).
uint8_t Nearest256Color(pc::Rgb8 color);

// The 16 colours of a terminal that has no more (terminfo colors 8 or 16), as xterm
// shows them by default: a multiplexer maps richer colours onto these by its own rule,
// so the show picks the nearest itself.
pc::Rgb8 Xterm16Color(int index);
// The entry in 0..15 nearest to `color` (squared distance; the lower entry wins a tie).
uint8_t Nearest16Color(pc::Rgb8 color);
// The entry in 0..7 nearest to `color`: a background where terminfo says 8 colours, which
// may draw SGR 100-107 as 40-47 (Eterm does), so a bright background is never asked for.
uint8_t Nearest8Color(pc::Rgb8 color);

}  // namespace terminal

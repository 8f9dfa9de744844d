#pragma once
// How the show's colours are written, chosen once from what is known of the terminal:
// the one choice for velvet1 and the door alike.

#include <optional>

#include "terminal/screen_encoder.h"

namespace terminal {

struct TerminalTraits {
    std::optional<ColorMode> forced_mode;
    bool direct_color = false;
    bool palette_readable = false;  // all 16 palette entries answered
    bool palette_writable = false;  // an entry set was read back as set
    // Its palette can always be set (TerminalWays::palette_always).
    bool palette_always = false;
    // How many colours it is said to have (terminfo's colors#; 16 for a board's caller);
    // 0 where nothing says.
    int known_colors = 0;
    // SGR 100-107 are bright backgrounds; an ANSI BBS terminal draws them as 40-47.
    bool bright_backgrounds = true;
};

// Palette mode where the palette can always be set, or could be read back and a change
// to it was seen; else DirectColorMode.
ColorMode ChooseColorMode(const TerminalTraits& traits);
// The mode that shows colours as exactly as it can without touching the palette:
// truecolor, else the 16 colours of a terminal that has only those (backgrounds of the
// first 8 where terminfo says 8, or where SGR 100-107 are not bright: ANSI's order for a
// board's caller), else 256 colours.
ColorMode DirectColorMode(const TerminalTraits& traits);

}  // namespace terminal

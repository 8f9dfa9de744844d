/*
 * Picks the colour mode by tests in order of priority, the first that holds deciding;
 * DirectColorMode is the fallback once neither a forced mode nor a settable palette applies.
 */
#include "terminal/color_mode_choice.h"

namespace terminal {

ColorMode ChooseColorMode(const TerminalTraits& traits) {
    if (traits.forced_mode) return *traits.forced_mode;
    if ((traits.palette_readable && traits.palette_writable) || traits.palette_always)
        return ColorMode::kPalette;
    return DirectColorMode(traits);
}

ColorMode DirectColorMode(const TerminalTraits& traits) {
    if (traits.direct_color) return ColorMode::kTruecolor;
    if (traits.known_colors == 8) return ColorMode::kIndexed8;
    if (traits.known_colors == 16)
        return traits.bright_backgrounds ? ColorMode::kIndexed16 : ColorMode::kAnsi16;
    // Reached for 0 and for every count other than 8 or 16.
    return ColorMode::kIndexed256;
}

}  // namespace terminal

/*
 * Animates the text screen by changing the palette or by redrawing characters in changing colours.
 * The faders are shared with the owner of the array, so a fade or a ramp started here replaces
 * whatever those faders were doing. A reveal draws in text colours 1 to 15, and what it looks like
 * depends on the palette loaded beforehand, for example by the ramp.
 */
#include "palette/effects.h"

#include "pc/program_image.h"

namespace palette {

namespace {

constexpr int kRampShades = 15;
constexpr uint8_t kRampFader = 1;
// The frame counter is 8 bits wide and runs to length + 14.
constexpr size_t kRevealMaxLength = 255 - (kRampShades - 1);

}  // namespace

void Effects::FadeAllToBlack(uint16_t steps) {
    for (int k = 0; k < 16; ++k)
        faders_[k].FadeTo(dac_, static_cast<uint8_t>(TextColorToDac[k]), 0, 0, 0, steps);
    // All sixteen faders start together with the same step count, so for a nonzero count they
    // finish in the same pass and the last one can speak for all.
    do {
        for (PaletteFader& fader : faders_) fader.FadeStep(dac_);
        dac_.machine().pause_ms(kFadeAllToBlackPassPauseMs);
    } while (!faders_[15].Done);
}

void Effects::SetColorRamp(uint8_t red, uint8_t green, uint8_t blue) {
    const auto head = static_cast<uint8_t>(TextColorToDac[1]);
    PaletteFader& fader = faders_[kRampFader];
    // Must come before FadeTo, which reads its starting colour back from this DAC entry.
    dac_.SetDacColor(head, red, green, blue);
    fader.FadeTo(dac_, head, 0, 0, 0, kRampShades);
    for (int color = 2; color <= kRampShades; ++color) {
        fader.FadeStep(dac_);
        // Each fader step lands in the head's entry and is copied from there to the next colour,
        // so colour 15 holds the shade after 14 of the 15 steps.
        dac_.SetDacColor(static_cast<uint8_t>(TextColorToDac[color]), fader.CurrentRed,
                         fader.CurrentGreen, fader.CurrentBlue);
    }
    // The steps wrote the head's entry too.
    dac_.SetDacColor(head, red, green, blue);
}

void Effects::RevealText(const std::string& text, uint8_t mode, uint16_t delay_ms) {
    pc::Console& console = dac_.machine().console();
    const bool reversed = (mode & 1) != 0;
    const bool downwards = (mode & 2) != 0;
    const size_t length = text.size();
    const int x0 = console.WhereX();
    const int y0 = console.WhereY();
    // PutCell writes wherever it is told, so a text that does not fit would land outside
    // the screen; the show never asks for one.
    const int last = static_cast<int>(length) - 1 + (downwards ? y0 : x0);
    // The last cell may equal the limit: 10 characters starting at position 5 end at 14.
    if (length == 0 || length > kRevealMaxLength ||
        last > (downwards ? pc::kTextRows : pc::kTextColumns))
        pc::RunError(201, pc::image::kRevealTextRange);

    const int frames = static_cast<int>(length) + kRampShades - 1;
    for (int frame = 1; frame <= frames; ++frame) {
        // Up to 15 characters are redrawn per frame: frame 20 covers characters 6 to 20. Earlier
        // ones already have their final colour.
        const int first = frame <= kRampShades - 1 ? 1 : frame - (kRampShades - 1);
        int column = downwards ? x0 : x0 + first - 1;
        int row = downwards ? y0 + first - 1 : y0;
        for (int j = first; j <= frame && j <= static_cast<int>(length); ++j) {
            // In frame 20 character 20 gets colour 1 and character 6 colour 15; reversed, they get
            // 15 and 1. The 14 frames past the text's length let its last character run through
            // all shades, so the text ends wholly in colour 15, or in colour 1 when reversed.
            const int color = reversed ? kRampShades - frame + j : frame - j + 1;
            console.TextColor(static_cast<uint8_t>(color));
            screen_.PutCell(static_cast<uint8_t>(column), static_cast<uint8_t>(row),
                            static_cast<uint8_t>(text[j - 1]));
            if (downwards) {
                ++row;
            } else {
                ++column;
            }
        }
        console.Delay(delay_ms);
    }
}

}  // namespace palette

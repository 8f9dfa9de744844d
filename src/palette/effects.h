#pragma once
// Screen-wide effects on the show's 16 faders: fade everything to black, set a gradient
// ramp on text colours 1..15, and reveal a text with a bright head and fading trail.

#include <array>
#include <cstdint>
#include <string>

#include "palette/dac.h"
#include "palette/palette_fader.h"
#include "textscreen/text_screen.h"

namespace palette {

using FaderArray = std::array<PaletteFader, 16>;

// The pause this port adds per pass of FadeAllToBlack, so the fade is seen as on a PC of
// its day: 2 ms a pass makes the 1000-step fades two seconds long.
inline constexpr int kFadeAllToBlackPassPauseMs = 2;

class Effects {
  public:
    Effects(Dac& dac, textscreen::TextScreen& screen, FaderArray& faders)
        : dac_(dac), screen_(screen), faders_(faders) {}

    void FadeAllToBlack(uint16_t steps);
    void SetColorRamp(uint8_t red, uint8_t green, uint8_t blue);
    void RevealText(const std::string& text, uint8_t mode, uint16_t delay_ms);

  private:
    Dac& dac_;
    textscreen::TextScreen& screen_;
    FaderArray& faders_;
};

}  // namespace palette

#pragma once
// The player's way to the chip: every register write of the module player, the HSC
// replay code included, passes through here on its way to ports 388h/389h. It keeps a
// shadow of the operators' level registers (40h..55h) and of the channels' connection
// bits (C0h..C8h) so that a fade can rescale every voice from the song's own values.

#include <adplug/opl.h>

#include <cstdint>

#include "pc/opl2_registers.h"

namespace pc {
class Machine;
}

namespace music {

inline constexpr int kFadeSilentLevel = 63;

// The attenuation written for an operator the song sets to `attenuation` (0..63, 63
// silent) at `fade_level` (0..63): 63 - (63 - a) * (63 - level) / 63, rounded down.
uint8_t FadedAttenuation(uint8_t attenuation, int fade_level);
// A whole 40h-register value at that level: the key-scale bits (7..6) stay as they are.
uint8_t FadedLevelRegister(uint8_t value, int fade_level);

class FadeOpl : public Copl {
  public:
    explicit FadeOpl(pc::Machine& machine) : machine_(machine) {}

    // Copl: one register write, scaled when it sets a voice's level.
    void write(int reg, int val) override;
    // Copl: the replay code's own chip reset. The player prepares the chip itself, so
    // only the shadow forgets what it knew.
    void init() override;

    // While set, writes change nothing at all: the replay code's loader and rewind
    // program the chip their own way, and the player programs it its way instead.
    void set_discarding(bool discarding) { discarding_ = discarding; }

    // Forgets the shadow and the fade, writing nothing: the player has just cleared or
    // is about to program the chip.
    void reset();

    int fade_level() const { return fade_level_; }
    // Sets the level and writes every level register again at it.
    void set_fade_level(int fade_level);

  private:
    void write_port(uint8_t reg, uint8_t value);
    void write_level(int opoffs);
    bool is_faded(int opoffs) const;

    pc::Machine& machine_;
    bool discarding_ = false;
    int fade_level_ = 0;
    // The song's own values of the level registers and connection bits.
    pc::Opl2Registers song_;
};

}  // namespace music

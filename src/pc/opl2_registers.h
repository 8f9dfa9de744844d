#pragma once
// The OPL2's register layout, once: register bases by name, where each channel's two
// operators sit, and the fields of a register image read through named accessors.
//
// Operator registers are a base plus an operator offset. The offsets come in three
// groups of six per eight (00h-05h, 08h-0Dh, 10h-15h); in each group the first three are
// the modulators of three channels, the next three their carriers. Channel registers are
// a base plus the channel number (0-8).

#include <array>
#include <cstdint>

namespace pc {

class Opl2Registers {
  public:
    static constexpr int kChannels = 9;
    static constexpr int kOperatorOffsets = 0x16;  // 00h-15h, some unused

    // Chip-wide registers.
    static constexpr uint8_t kWaveSelectEnable = 0x01;  // bit 5
    static constexpr uint8_t kNoteSelect = 0x08;        // bit 6: keyboard split; bit 7: CSM
    static constexpr uint8_t kRhythm = 0xBD;            // depths and the rhythm section
    // Operator register bases.
    static constexpr uint8_t kOpCharacter = 0x20;  // tremolo, vibrato, sustain, KSR, multiple
    static constexpr uint8_t kOpLevel = 0x40;      // key-scale level (7-6), attenuation (5-0)
    static constexpr uint8_t kOpAttackDecay = 0x60;
    static constexpr uint8_t kOpSustainRelease = 0x80;
    static constexpr uint8_t kOpWaveform = 0xE0;
    // Channel register bases.
    static constexpr uint8_t kChFrequency = 0xA0;        // low 8 bits of the F-number
    static constexpr uint8_t kChKeyOnBlock = 0xB0;       // key on, block, F-number's top
    static constexpr uint8_t kChFeedbackConnect = 0xC0;  // feedback (3-1), additive (0)

    static constexpr uint8_t kAttenuationMask = 0x3F;
    static constexpr uint8_t kKeyScaleLevelMask = 0xC0;

    static constexpr uint8_t modulator_offset(int channel) {
        return static_cast<uint8_t>((channel / 3) * 8 + channel % 3);
    }
    static constexpr uint8_t carrier_offset(int channel) { return modulator_offset(channel) + 3; }
    static constexpr bool is_operator_offset(int opoffs) {
        return opoffs >= 0 && opoffs < kOperatorOffsets && opoffs % 8 < 6;
    }
    static constexpr bool is_carrier(int opoffs) { return opoffs % 8 >= 3; }
    static constexpr int channel_of_operator(int opoffs) {
        return (opoffs / 8) * 3 + opoffs % 8 % 3;
    }

    // A register image: what was last written to each register.
    void write(uint8_t reg, uint8_t value) { regs_[reg] = value; }
    void clear() { regs_.fill(0); }

    uint8_t op_level(int opoffs) const { return regs_[kOpLevel + opoffs]; }
    // The channel adds both operators to the output instead of modulating the carrier.
    bool ch_additive(int channel) const { return regs_[kChFeedbackConnect + channel] & 1; }

  private:
    std::array<uint8_t, 256> regs_{};
};

}  // namespace pc

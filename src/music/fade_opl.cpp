/*
 * Sits between the song's register writes and the chip's ports, keeping the unfaded level and
 * connection values in a shadow. Each faded level is computed from that shadow, never from an
 * earlier faded value, so rounding errors do not pile up as the fade advances. Writes to other
 * registers reach the ports unchanged.
 */
#include "music/fade_opl.h"

#include "pc/machine.h"

namespace music {

namespace {

using Regs = pc::Opl2Registers;

bool IsLevelRegister(int reg) {
    return Regs::is_operator_offset(reg - Regs::kOpLevel);
}
bool IsConnectionRegister(int reg) {
    return reg >= Regs::kChFeedbackConnect && reg < Regs::kChFeedbackConnect + Regs::kChannels;
}

}  // namespace

// With attenuation 20 at level 21, loudness is 43, 43 * 42 / 63 gives 28, and the result is 35.
// Level 0 returns the song's attenuation and level 63 always gives 63.
uint8_t FadedAttenuation(uint8_t attenuation, int fade_level) {
    const int loudness = kFadeSilentLevel - (attenuation & Regs::kAttenuationMask);
    return static_cast<uint8_t>(kFadeSilentLevel -
                                loudness * (kFadeSilentLevel - fade_level) / kFadeSilentLevel);
}

uint8_t FadedLevelRegister(uint8_t value, int fade_level) {
    return static_cast<uint8_t>((value & Regs::kKeyScaleLevelMask) |
                                FadedAttenuation(value, fade_level));
}

void FadeOpl::write(int reg, int val) {
    if (discarding_) return;
    const uint8_t value = static_cast<uint8_t>(val);
    if (IsLevelRegister(reg)) {
        song_.write(static_cast<uint8_t>(reg), value);
        // The shadow must be updated first, because write_level takes its value from there.
        write_level(reg - Regs::kOpLevel);
        return;
    }
    write_port(static_cast<uint8_t>(reg), value);
    if (IsConnectionRegister(reg)) {
        const int channel = reg - Regs::kChFeedbackConnect;
        // Read before the shadow takes the new value, or the change could not be seen. At fade
        // level 0 the faded and unfaded values are equal, so no rewrite is needed.
        const bool was_additive = song_.ch_additive(channel);
        song_.write(static_cast<uint8_t>(reg), value);
        // The modulator starts or stops reaching the output: its level follows the fade.
        if (fade_level_ != 0 && was_additive != song_.ch_additive(channel))
            write_level(Regs::modulator_offset(channel));
    }
}

void FadeOpl::init() {
    song_.clear();
}

void FadeOpl::reset() {
    init();
    fade_level_ = 0;
}

// These writes bypass write(), so discarding does not hold them back.
void FadeOpl::set_fade_level(int fade_level) {
    fade_level_ = fade_level;
    for (int opoffs = 0; opoffs < Regs::kOperatorOffsets; ++opoffs)
        if (Regs::is_operator_offset(opoffs)) write_level(opoffs);
}

// A carrier always reaches the output; a modulator only in an additive channel.
bool FadeOpl::is_faded(int opoffs) const {
    return Regs::is_carrier(opoffs) || song_.ch_additive(Regs::channel_of_operator(opoffs));
}

void FadeOpl::write_level(int opoffs) {
    const uint8_t song_value = song_.op_level(opoffs);
    const uint8_t value =
        is_faded(opoffs) ? FadedLevelRegister(song_value, fade_level_) : song_value;
    write_port(static_cast<uint8_t>(Regs::kOpLevel + opoffs), value);
}

// The index has to go out first: it selects the register that the data byte lands in.
void FadeOpl::write_port(uint8_t reg, uint8_t value) {
    machine_.out_port(pc::kPortOplIndex, reg);
    machine_.out_port(pc::kPortOplData, value);
}

}  // namespace music

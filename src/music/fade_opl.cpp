#include "music/fade_opl.h"

#include "pc/machine.h"

namespace music {

namespace {

constexpr int kLevelRegBase = 0x40;
constexpr int kLevelRegLast = 0x55;
constexpr int kConnectionRegBase = 0xC0;
constexpr int kConnectionRegLast = 0xC8;
constexpr uint8_t kAttenuationMask = 0x3F;
constexpr uint8_t kKeyScaleMask = 0xC0;

// Operator register offsets come in groups of six per eight: 0-5, 8-13, 16-21. In each
// group the first three are the modulators of three channels, the next three their
// carriers.
bool IsOperatorOffset(int offset) {
    return offset >= 0 && offset < 0x16 && offset % 8 < 6;
}
int ChannelOfOffset(int offset) {
    return (offset / 8) * 3 + (offset % 8) % 3;
}
bool IsCarrierOffset(int offset) {
    return (offset % 8) >= 3;
}

}  // namespace

uint8_t FadedAttenuation(uint8_t attenuation, int fade_level) {
    const int loudness = kFadeSilentLevel - (attenuation & kAttenuationMask);
    return static_cast<uint8_t>(kFadeSilentLevel -
                                loudness * (kFadeSilentLevel - fade_level) / kFadeSilentLevel);
}

uint8_t FadedLevelRegister(uint8_t value, int fade_level) {
    return static_cast<uint8_t>((value & kKeyScaleMask) | FadedAttenuation(value, fade_level));
}

void FadeOpl::write(int reg, int val) {
    if (discarding_) return;
    const uint8_t value = static_cast<uint8_t>(val);
    if (reg >= kLevelRegBase && reg <= kLevelRegLast && IsOperatorOffset(reg - kLevelRegBase)) {
        level_shadow_[reg - kLevelRegBase] = value;
        write_level(reg - kLevelRegBase);
        return;
    }
    write_port(static_cast<uint8_t>(reg), value);
    if (reg >= kConnectionRegBase && reg <= kConnectionRegLast) {
        const int channel = reg - kConnectionRegBase;
        const bool was_additive = connection_shadow_[channel] & 1;
        connection_shadow_[channel] = value;
        // The modulator starts or stops reaching the output: its level follows the fade.
        if (fade_level_ != 0 && was_additive != bool(value & 1)) {
            const int modulator = (channel / 3) * 8 + channel % 3;
            write_level(modulator);
        }
    }
}

void FadeOpl::init() {
    level_shadow_.fill(0);
    connection_shadow_.fill(0);
}

void FadeOpl::reset() {
    init();
    fade_level_ = 0;
}

void FadeOpl::set_fade_level(int fade_level) {
    fade_level_ = fade_level;
    for (int offset = 0; offset < 0x16; ++offset)
        if (IsOperatorOffset(offset)) write_level(offset);
}

bool FadeOpl::is_faded(int operator_slot) const {
    if (IsCarrierOffset(operator_slot)) return true;
    return connection_shadow_[ChannelOfOffset(operator_slot)] & 1;
}

void FadeOpl::write_level(int operator_slot) {
    const uint8_t song_value = level_shadow_[operator_slot];
    const uint8_t value =
        is_faded(operator_slot) ? FadedLevelRegister(song_value, fade_level_) : song_value;
    write_port(static_cast<uint8_t>(kLevelRegBase + operator_slot), value);
}

void FadeOpl::write_port(uint8_t reg, uint8_t value) {
    machine_.out_port(pc::kPortOplIndex, reg);
    machine_.out_port(pc::kPortOplData, value);
}

}  // namespace music

// Derived from Nuked OPL3 1.7.4, (C) 2013-2016 Alexey Khokholov (Nuke.YKT), as packaged
// in AdPlug 2.3.3; under the GNU LGPL 2.1 or later. Every quirk of the core is kept, as
// each changes the sound: the left mix of channels 6-8 takes their carriers' previous
// sample, a silent operator on the negative half of its wave gives -1, and so on.
#include "pc/opl2_chip.h"

#include <algorithm>
#include <array>

namespace pc {
namespace {

// Attenuation over a quarter of a sine wave, from 0x859 at the zero crossing down to 0 at the
// peak. 256 units halve the amplitude, as kExpOfLevel shifts right by level >> 8.
constexpr uint16_t kLogSin[256] = {
    0x859, 0x6c3, 0x607, 0x58b, 0x52e, 0x4e4, 0x4a6, 0x471, 0x443, 0x41a, 0x3f5, 0x3d3, 0x3b5,
    0x398, 0x37e, 0x365, 0x34e, 0x339, 0x324, 0x311, 0x2ff, 0x2ed, 0x2dc, 0x2cd, 0x2bd, 0x2af,
    0x2a0, 0x293, 0x286, 0x279, 0x26d, 0x261, 0x256, 0x24b, 0x240, 0x236, 0x22c, 0x222, 0x218,
    0x20f, 0x206, 0x1fd, 0x1f5, 0x1ec, 0x1e4, 0x1dc, 0x1d4, 0x1cd, 0x1c5, 0x1be, 0x1b7, 0x1b0,
    0x1a9, 0x1a2, 0x19b, 0x195, 0x18f, 0x188, 0x182, 0x17c, 0x177, 0x171, 0x16b, 0x166, 0x160,
    0x15b, 0x155, 0x150, 0x14b, 0x146, 0x141, 0x13c, 0x137, 0x133, 0x12e, 0x129, 0x125, 0x121,
    0x11c, 0x118, 0x114, 0x10f, 0x10b, 0x107, 0x103, 0x0ff, 0x0fb, 0x0f8, 0x0f4, 0x0f0, 0x0ec,
    0x0e9, 0x0e5, 0x0e2, 0x0de, 0x0db, 0x0d7, 0x0d4, 0x0d1, 0x0cd, 0x0ca, 0x0c7, 0x0c4, 0x0c1,
    0x0be, 0x0bb, 0x0b8, 0x0b5, 0x0b2, 0x0af, 0x0ac, 0x0a9, 0x0a7, 0x0a4, 0x0a1, 0x09f, 0x09c,
    0x099, 0x097, 0x094, 0x092, 0x08f, 0x08d, 0x08a, 0x088, 0x086, 0x083, 0x081, 0x07f, 0x07d,
    0x07a, 0x078, 0x076, 0x074, 0x072, 0x070, 0x06e, 0x06c, 0x06a, 0x068, 0x066, 0x064, 0x062,
    0x060, 0x05e, 0x05c, 0x05b, 0x059, 0x057, 0x055, 0x053, 0x052, 0x050, 0x04e, 0x04d, 0x04b,
    0x04a, 0x048, 0x046, 0x045, 0x043, 0x042, 0x040, 0x03f, 0x03e, 0x03c, 0x03b, 0x039, 0x038,
    0x037, 0x035, 0x034, 0x033, 0x031, 0x030, 0x02f, 0x02e, 0x02d, 0x02b, 0x02a, 0x029, 0x028,
    0x027, 0x026, 0x025, 0x024, 0x023, 0x022, 0x021, 0x020, 0x01f, 0x01e, 0x01d, 0x01c, 0x01b,
    0x01a, 0x019, 0x018, 0x017, 0x017, 0x016, 0x015, 0x014, 0x014, 0x013, 0x012, 0x011, 0x011,
    0x010, 0x00f, 0x00f, 0x00e, 0x00d, 0x00d, 0x00c, 0x00c, 0x00b, 0x00a, 0x00a, 0x009, 0x009,
    0x008, 0x008, 0x007, 0x007, 0x007, 0x006, 0x006, 0x005, 0x005, 0x005, 0x004, 0x004, 0x004,
    0x003, 0x003, 0x003, 0x002, 0x002, 0x002, 0x002, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001,
    0x001, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000};

constexpr uint16_t kExp[256] = {
    0x000, 0x003, 0x006, 0x008, 0x00b, 0x00e, 0x011, 0x014, 0x016, 0x019, 0x01c, 0x01f, 0x022,
    0x025, 0x028, 0x02a, 0x02d, 0x030, 0x033, 0x036, 0x039, 0x03c, 0x03f, 0x042, 0x045, 0x048,
    0x04b, 0x04e, 0x051, 0x054, 0x057, 0x05a, 0x05d, 0x060, 0x063, 0x066, 0x069, 0x06c, 0x06f,
    0x072, 0x075, 0x078, 0x07b, 0x07e, 0x082, 0x085, 0x088, 0x08b, 0x08e, 0x091, 0x094, 0x098,
    0x09b, 0x09e, 0x0a1, 0x0a4, 0x0a8, 0x0ab, 0x0ae, 0x0b1, 0x0b5, 0x0b8, 0x0bb, 0x0be, 0x0c2,
    0x0c5, 0x0c8, 0x0cc, 0x0cf, 0x0d2, 0x0d6, 0x0d9, 0x0dc, 0x0e0, 0x0e3, 0x0e7, 0x0ea, 0x0ed,
    0x0f1, 0x0f4, 0x0f8, 0x0fb, 0x0ff, 0x102, 0x106, 0x109, 0x10c, 0x110, 0x114, 0x117, 0x11b,
    0x11e, 0x122, 0x125, 0x129, 0x12c, 0x130, 0x134, 0x137, 0x13b, 0x13e, 0x142, 0x146, 0x149,
    0x14d, 0x151, 0x154, 0x158, 0x15c, 0x160, 0x163, 0x167, 0x16b, 0x16f, 0x172, 0x176, 0x17a,
    0x17e, 0x181, 0x185, 0x189, 0x18d, 0x191, 0x195, 0x199, 0x19c, 0x1a0, 0x1a4, 0x1a8, 0x1ac,
    0x1b0, 0x1b4, 0x1b8, 0x1bc, 0x1c0, 0x1c4, 0x1c8, 0x1cc, 0x1d0, 0x1d4, 0x1d8, 0x1dc, 0x1e0,
    0x1e4, 0x1e8, 0x1ec, 0x1f0, 0x1f5, 0x1f9, 0x1fd, 0x201, 0x205, 0x209, 0x20e, 0x212, 0x216,
    0x21a, 0x21e, 0x223, 0x227, 0x22b, 0x230, 0x234, 0x238, 0x23c, 0x241, 0x245, 0x249, 0x24e,
    0x252, 0x257, 0x25b, 0x25f, 0x264, 0x268, 0x26d, 0x271, 0x276, 0x27a, 0x27f, 0x283, 0x288,
    0x28c, 0x291, 0x295, 0x29a, 0x29e, 0x2a3, 0x2a8, 0x2ac, 0x2b1, 0x2b5, 0x2ba, 0x2bf, 0x2c4,
    0x2c8, 0x2cd, 0x2d2, 0x2d6, 0x2db, 0x2e0, 0x2e5, 0x2e9, 0x2ee, 0x2f3, 0x2f8, 0x2fd, 0x302,
    0x306, 0x30b, 0x310, 0x315, 0x31a, 0x31f, 0x324, 0x329, 0x32e, 0x333, 0x338, 0x33d, 0x342,
    0x347, 0x34c, 0x351, 0x356, 0x35b, 0x360, 0x365, 0x36a, 0x370, 0x375, 0x37a, 0x37f, 0x384,
    0x38a, 0x38f, 0x394, 0x399, 0x39f, 0x3a4, 0x3a9, 0x3ae, 0x3b4, 0x3b9, 0x3bf, 0x3c4, 0x3c9,
    0x3cf, 0x3d4, 0x3da, 0x3df, 0x3e4, 0x3ea, 0x3ef, 0x3f5, 0x3fa};

// Frequency multiples, doubled: 1/2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15.
constexpr uint8_t kMultiple[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
constexpr uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// Setting 0 shifts the 8-bit eg_ksl out whole and so turns key scaling off; settings 1, 2 and 3
// apply a half, a quarter and the full amount.
constexpr uint8_t kKslShift[4] = {8, 1, 2, 0};

// Increments by kind (kEgIncDesc), then the rate's low two bits, then three timer bits. In the
// middle kind the low bits give 4, 5, 6 or 7 steps out of 8, which places the fine rates between
// two powers of two.
constexpr uint8_t kEgIncStep[3][4][8] = {{{0, 0, 0, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 0, 0, 0},
                                          {0, 0, 0, 0, 0, 0, 0, 0}},
                                         {{0, 1, 0, 1, 0, 1, 0, 1},
                                          {0, 1, 0, 1, 1, 1, 0, 1},
                                          {0, 1, 1, 1, 0, 1, 1, 1},
                                          {0, 1, 1, 1, 1, 1, 1, 1}},
                                         {{1, 1, 1, 1, 1, 1, 1, 1},
                                          {2, 2, 1, 1, 1, 1, 1, 1},
                                          {2, 2, 1, 1, 2, 2, 1, 1},
                                          {2, 2, 2, 2, 2, 2, 1, 1}}};
constexpr uint8_t kEgIncDesc[16] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2};
// Indexed by rate >> 2. A positive shift spaces the steps 1 << shift samples apart; from zero down
// the increments are read every sample and shifted left by the negated value.
constexpr int kEgIncShift[16] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, -1, -2};

// Operator registers' low five bits to the operator; -1 where there is none.
constexpr int kRegisterSlot[0x20] = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                     9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// The modulator of each channel; its carrier sits three operators later, so channel 3 pairs
// operators 6 and 9.
constexpr uint8_t kChannelSlot[9] = {0, 1, 2, 6, 7, 8, 12, 13, 14};

enum EnvelopeState : uint8_t { kOff, kAttack, kDecay, kSustain, kRelease };
// Separate bits, so that an operator can be held by its channel's key and by the rhythm register
// at once, and is released when both are gone.
enum KeyType : uint8_t { kKeyNormal = 0x01, kKeyDrum = 0x02 };

// The exponent with its shift, for every level the core keeps (it clamps at 0x1fff): a
// wave's last step, the one its sample waits on, in one table read.
constexpr uint32_t kLevelLimit = 0x1fff;
// Level 0 gives (0x3fa | 0x400) << 1 = 4084, the loudest sample, and level 256 gives half of that,
// 2042.
constexpr std::array<uint16_t, kLevelLimit + 1> kExpOfLevel = [] {
    std::array<uint16_t, kLevelLimit + 1> table{};
    for (uint32_t level = 0; level <= kLevelLimit; ++level)
        table[level] =
            static_cast<uint16_t>(((kExp[(level & 0xff) ^ 0xff] | 0x400) << 1) >> (level >> 8));
    return table;
}();

// The OPL2's four waveforms (sine, half sine, absolute sine, quarter sine) as the core
// makes them from the quarter-wave log-sine table: for each waveform and phase, the log
// level and, in the top bit, whether the sample is negated. One read instead of a branch
// on the phase's quarter, which the processor cannot guess.
constexpr uint16_t kNegated = 0x8000;
constexpr std::array<std::array<uint16_t, 1024>, 4> kWaveLevel = [] {
    std::array<std::array<uint16_t, 1024>, 4> table{};
    for (uint16_t phase = 0; phase < 1024; ++phase) {
        const uint16_t sine =
            (phase & 0x100) ? kLogSin[(phase & 0xff) ^ 0xff] : kLogSin[phase & 0xff];
        const bool second_half = phase & 0x200;
        table[0][phase] = static_cast<uint16_t>(sine | (second_half ? kNegated : 0));
        // Level 0x1000 means a shift by 16, which leaves 0: the muted part of the wave.
        table[1][phase] = second_half ? uint16_t(0x1000) : sine;
        table[2][phase] = sine;
        table[3][phase] = (phase & 0x100) ? uint16_t(0x1000) : kLogSin[phase & 0xff];
    }
    return table;
}();

// From this attenuation on, every level's exponent shifts out whole (the widest is below
// 0x1000, the shift at least 12): the sample is 0, or -1 where the sine is negated.
constexpr uint16_t kSignOnlyEnvelope = 0x180;
static_assert(kExpOfLevel[kSignOnlyEnvelope << 3] == 0);
// Below it, the widest wave level (0x1000) and the attenuation stay inside the table: the
// core's clamp at 0x1fff is never reached.
static_assert(0x1000 + ((kSignOnlyEnvelope - 1) << 3) <= kLevelLimit);

// 32 units of envelope halve the amplitude, as envelope << 3 is measured against 256 levels.
// Negation by ^ 0xffff is a one's complement: 4084 becomes -4085 and 0 becomes -1. The phase is
// cut to 10 bits here, so callers may add modulation that runs past either end of the cycle.
inline int16_t Wave(uint8_t waveform, uint16_t phase, uint16_t envelope) {
    // Quiet operators are common (released notes, idle channels): two table reads spared.
    if (envelope >= kSignOnlyEnvelope)
        return (waveform == 0 && (phase & 0x200)) ? int16_t(-1) : int16_t(0);
    const uint16_t level = kWaveLevel[waveform][phase & 0x3ff];
    const uint16_t neg = (level & kNegated) ? 0xffff : 0;
    return static_cast<int16_t>(kExpOfLevel[(level & 0x1fff) + (uint32_t(envelope) << 3)] ^ neg);
}

}  // namespace

Opl2Chip::Opl2Chip() {
    reset();
}

// Wipes the operators and channels first and wires their pointers afterwards, because the wipe
// would undo the wiring. Register writes still in the queue are dropped.
void Opl2Chip::reset() {
    slot_ = {};
    channel_ = {};
    for (Slot& slot : slot_) {
        slot.mod = &zeromod_;
        set_rate(slot, 0);
    }
    for (size_t n = 0; n < channel_.size(); ++n) {
        Channel& channel = channel_[n];
        channel.slots = {&slot_[kChannelSlot[n]], &slot_[kChannelSlot[n] + 3]};
        channel.slots[0]->channel = &channel;
        channel.slots[1]->channel = &channel;
        channel.out = {&zeromod_, &zeromod_, &zeromod_, &zeromod_};
        channel_setup_alg(channel);
    }
    timer_ = 0;
    nts_ = 0;
    rhy_ = 0;
    vibpos_ = 0;
    vibshift_ = 1;
    tremolo_ = 0;
    tremolopos_ = 0;
    tremoloshift_ = 4;
    // Must not be zero: the shift register would then stay at zero and the noise bit would never
    // change.
    noise_ = 0x306600;
    started_ = false;
    previous_ = 0;
    newest_ = 0;
    queue_samplecnt_ = 0;
    queue_cur_ = 0;
    queue_last_ = 0;
    queue_lasttime_ = 0;
    queue_ = {};
}

// Derives the working rate from the envelope's state, so it has to run again after a change of
// eg_gen, of a rate register or of the channel's ksv. Register 4 with ksv 9 gives 16 + 2 = 18, or
// 16 + 9 = 25 with reg_ksr set.
void Opl2Chip::envelope_update_rate(Slot& slot) {
    uint8_t reg_rate = 0;
    switch (slot.eg_gen) {
        case kOff:
        case kAttack:
            reg_rate = slot.reg_ar;
            break;
        case kDecay:
            reg_rate = slot.reg_dr;
            break;
        default:
            reg_rate = slot.reg_rr;
            break;
    }
    // Register rate 0 stops the envelope outright. Key scaling must not be added, or the level
    // would start to creep.
    if (reg_rate == 0) {
        set_rate(slot, 0);
        return;
    }
    const uint8_t ksv = slot.channel->ksv;
    const int rate = (reg_rate << 2) + (slot.reg_ksr ? ksv : (ksv >> 2));
    set_rate(slot, static_cast<uint8_t>(std::min(rate, 0x3c)));
}

// Rate 18 selects shift kEgIncShift[4] = 8 and row 2 of the middle kind; rate 0 selects a row of
// zeros, which holds the level.
void Opl2Chip::set_rate(Slot& slot, uint8_t rate) {
    slot.eg_rate = rate;
    slot.eg_shift = kEgIncShift[rate >> 2];
    slot.eg_steps = kEgIncStep[kEgIncDesc[rate >> 2]][rate & 3];
}

// Caches the phase step and the fixed part of the attenuation, so it has to follow changes of
// f_num, block, multiple, key scaling or total level. With f_num 580, block 4 and multiple setting
// 1 the step is 4640. A cycle is 10 bits above the 9 fraction bits, so it takes 524288 / 4640,
// about 113 samples.
void Opl2Chip::update_pitch_and_level(Slot& slot) {
    const Channel& channel = *slot.channel;
    const uint32_t basefreq = (uint32_t(channel.f_num) << channel.block) >> 1;
    slot.phase_inc = (basefreq * kMultiple[slot.reg_mult]) >> 1;
    // For f_num 580 and block 4 this is 58 * 4 - 4 * 32 = 104; low notes come out negative and are
    // held at 0.
    const int ksl = (kKslRom[channel.f_num >> 6] << 2) - ((0x08 - channel.block) << 5);
    slot.eg_ksl = static_cast<uint8_t>(std::max(ksl, 0));
    slot.level_base =
        static_cast<uint16_t>((slot.reg_tl << 2) + (slot.eg_ksl >> kKslShift[slot.reg_ksl]));
}

// Sets eg_out from the level as it stood before this sample's step, so a step is heard one sample
// later. A change of state uses up a sample of its own, in which no step is taken.
[[gnu::always_inline]] inline void Opl2Chip::envelope_calc(Slot& slot, uint16_t timer,
                                                           uint8_t tremolo) {
    // An operator at rest stays at full attenuation until a key-on, which comes between
    // samples and so always before this is next asked.
    if (slot.eg_gen == kOff) {
        slot.eg_out = 0x1ff;
        return;
    }
    slot.eg_out =
        static_cast<int16_t>(slot.eg_rout + slot.level_base + (slot.reg_am ? tremolo : 0));
    // This sample's step of the rate, asked only where the level moves: a held note's
    // sustain, the commonest state, skips it.
    const auto step = [&slot, timer]() -> uint8_t {
        // With shift 8 the level can move when the timer is a multiple of 256, and timer bits 8-10
        // choose among the eight increments. A shift of -2 makes an increment of 1 into 4.
        const int shift = slot.eg_shift;
        if (shift > 0)
            return (timer & ((1 << shift) - 1)) == 0 ? slot.eg_steps[(timer >> shift) & 0x07]
                                                     : uint8_t(0);
        return static_cast<uint8_t>(slot.eg_steps[timer & 0x07] << (-shift));
    };
    switch (slot.eg_gen) {
        case kAttack:
            if (slot.eg_rout == 0) {
                slot.eg_gen = kDecay;
                envelope_update_rate(slot);
                break;
            }
            // ~eg_rout is -(eg_rout + 1), so the attack covers a share of the remaining distance
            // and slows towards the top: with a step of 4, 511 falls to 255 and then 127. The
            // shift rounds downwards, so level 1 with a step of 1 still reaches 0.
            slot.eg_rout = static_cast<int16_t>(slot.eg_rout + (((~slot.eg_rout) * step()) >> 3));
            if (slot.eg_rout < 0) slot.eg_rout = 0;
            break;
        case kDecay:
            if (slot.eg_rout >= slot.reg_sl << 4) {
                slot.eg_gen = kSustain;
                envelope_update_rate(slot);
                break;
            }
            slot.eg_rout = static_cast<int16_t>(slot.eg_rout + step());
            break;
        case kSustain:
        case kRelease:
            // A held note sustains; one whose operator is not of the sustaining type
            // releases straight from the sustain level.
            if (slot.eg_gen == kSustain && slot.reg_type) break;
            // Full attenuation ends the note. The level is set to 0x1ff because the last step may
            // have overshot it, and the next attack starts from there.
            if (slot.eg_rout >= 0x1ff) {
                slot.eg_gen = kOff;
                slot.eg_rout = 0x1ff;
                envelope_update_rate(slot);
                break;
            }
            slot.eg_rout = static_cast<int16_t>(slot.eg_rout + step());
            break;
    }
}

// Starts a note only when no key bit holds the operator yet; a second holder just adds its bit.
// The attack begins at the current eg_rout, not at silence, so a note struck during a release
// rises from where it was. The top attack rate skips the attack and goes to full level at once.
void Opl2Chip::envelope_key_on(Slot& slot, uint8_t type) {
    if (!slot.key) {
        slot.eg_gen = kAttack;
        envelope_update_rate(slot);
        if ((slot.eg_rate >> 2) == 0x0f) {
            slot.eg_gen = kDecay;
            envelope_update_rate(slot);
            slot.eg_rout = 0;
        }
        slot.pg_phase = 0;
    }
    slot.key |= type;
}

// Takes away one holder's bit and starts the release when no bit is left, from whatever level the
// envelope has reached. Without the early return an operator at rest would be put into release
// again.
void Opl2Chip::envelope_key_off(Slot& slot, uint8_t type) {
    if (!slot.key) return;
    slot.key &= static_cast<uint8_t>(~type);
    if (!slot.key) {
        slot.eg_gen = kRelease;
        envelope_update_rate(slot);
    }
}

inline void Opl2Chip::phase_generate(Slot& slot, uint8_t vibpos) const {
    slot.pg_phase += phase_step(slot, vibpos);
}

Opl2Chip::PhaseSteps Opl2Chip::phase_steps(const Slot& slot) const {
    PhaseSteps steps;
    for (uint8_t vibpos = 0; vibpos < 8; ++vibpos) steps[vibpos] = phase_step(slot, vibpos);
    return steps;
}

// With f_num 580 the depth is 580 >> 7 = 4, and positions 0 to 7 shift f_num by 0, 2, 4, 2, 0, -2,
// -4, -2, or by half as much with vibshift_ at 1. The frequency formula has to match the one in
// update_pitch_and_level.
inline uint32_t Opl2Chip::phase_step(const Slot& slot, uint8_t vibpos) const {
    if (!slot.reg_vib) return slot.phase_inc;
    uint16_t f_num = slot.channel->f_num;
    auto range = static_cast<int8_t>((f_num >> 7) & 7);
    if (!(vibpos & 3))
        range = 0;
    else if (vibpos & 1)
        range >>= 1;
    range >>= vibshift_;
    if (vibpos & 4) range = static_cast<int8_t>(-range);
    f_num = static_cast<uint16_t>(f_num + range);
    const uint32_t basefreq = (uint32_t(f_num) << slot.channel->block) >> 1;
    return (basefreq * kMultiple[slot.reg_mult]) >> 1;
}

// Turns the operator's last two samples into its next phase modulation, so it has to run before
// slot.out is overwritten. With both samples at 2000, fb 7 gives 4000 >> 2 = 1000, nearly a whole
// cycle of 1024, and fb 1 gives 15.
inline void Opl2Chip::slot_calc_feedback(Slot& slot, uint8_t fb) {
    slot.fbmod = fb ? static_cast<int16_t>((slot.prout + slot.out) >> (0x09 - fb)) : int16_t(0);
    slot.prout = slot.out;
}

namespace {

// The hi-hat's and top cymbal's shared phase bit, from channels 7's and 8's phases.
inline uint16_t RhythmPhaseBit(uint16_t phase14, uint16_t phase17) {
    return ((phase14 & 0x08) | (((phase14 >> 5) ^ phase14) & 0x04) |
            (((phase17 >> 2) ^ phase17) & 0x08))
               ? 1
               : 0;
}

}  // namespace

inline void Opl2Chip::sound(Slot& slot) {
    sound_modulated(slot, *slot.mod);
}

inline void Opl2Chip::sound_modulated(Slot& slot, int16_t modulation) {
    sound_at(slot, static_cast<uint16_t>((slot.pg_phase >> 9) + modulation));
}

inline void Opl2Chip::sound_at(Slot& slot, uint16_t phase) {
    slot.out = Wave(slot.reg_wf, phase, static_cast<uint16_t>(slot.eg_out));
}

// Runs when operators 12-14 have moved on but 15-17 have not, so phase17, taken from operator 17,
// is still the previous sample's while phase14 is new. The hi-hat reads its wave at one of four
// fixed places: 0x034, 0x0d0, 0x234 or 0x2d0.
void Opl2Chip::generate_rhythm_first(uint8_t noise_bit) {
    sound(*channel_[6].slots[0]);
    const uint16_t phase14 = (channel_[7].slots[0]->pg_phase >> 9) & 0x3ff;
    const uint16_t phase17 = (channel_[8].slots[1]->pg_phase >> 9) & 0x3ff;
    const uint16_t phasebit = RhythmPhaseBit(phase14, phase17);
    // Hi-hat.
    sound_at(*channel_[7].slots[0],
             static_cast<uint16_t>((phasebit << 9) | (0x34 << ((phasebit ^ noise_bit) << 1))));
    // Tom-tom, unmodulated.
    sound_at(*channel_[8].slots[0], static_cast<uint16_t>(channel_[8].slots[0]->pg_phase >> 9));
}

// Runs after operators 15-17 have moved, so both phases are this sample's. The snare sits at 0x100
// or 0x200 by bit 8 of phase14, and noise turns these into 0x000 and 0x300. The cymbal jumps
// between the sine's two peaks, 0x100 and 0x300.
void Opl2Chip::generate_rhythm_second(uint8_t noise_bit) {
    sound(*channel_[6].slots[1]);
    const uint16_t phase14 = (channel_[7].slots[0]->pg_phase >> 9) & 0x3ff;
    const uint16_t phase17 = (channel_[8].slots[1]->pg_phase >> 9) & 0x3ff;
    const uint16_t phasebit = RhythmPhaseBit(phase14, phase17);
    // Snare drum.
    sound_at(*channel_[7].slots[1],
             static_cast<uint16_t>((0x100 << ((phase14 >> 8) & 0x01)) ^ (noise_bit << 8)));
    // Top cymbal.
    sound_at(*channel_[8].slots[1], static_cast<uint16_t>(0x100 | (phasebit << 9)));
}

// Lays out the chip-wide timer, tremolo, vibrato and noise for the block, so that channels run one
// after another see the same clock. Values are stored before they advance, so a sample gets the
// state its predecessor left.
void Opl2Chip::advance_block_clock(int count) {
    for (int i = 0; i < count; ++i) {
        clock_.timer[size_t(i)] = timer_;
        clock_.tremolo[size_t(i)] = tremolo_;
        clock_.vibpos[size_t(i)] = vibpos_;
        clock_.noise_bit[size_t(i)] = noise_ & 0x01;
        if (noise_ & 0x01) noise_ ^= 0x800302;
        noise_ >>= 1;
        // A triangle of 210 positions, 64 samples apart, so 13440 samples a cycle. Its peak of 105
        // becomes 6 after a shift of 4, or 26 after a shift of 2.
        if ((timer_ & 0x3f) == 0x3f) tremolopos_ = static_cast<uint8_t>((tremolopos_ + 1) % 210);
        tremolo_ = static_cast<uint8_t>((tremolopos_ < 105 ? tremolopos_ : 210 - tremolopos_) >>
                                        tremoloshift_);
        if ((timer_ & 0x3ff) == 0x3ff) vibpos_ = (vibpos_ + 1) & 7;
        ++timer_;
    }
}

// Channels side by side: each one's samples hang on one another through its feedback,
// while the channels' own chains can run at once.
template <size_t kCount>
void Opl2Chip::run_channels(size_t first, int count, bool carrier_late, int32_t* mix) {
    // Copies, which the compiler can keep in registers for the whole block.
    std::array<Slot, kCount> modulators;
    std::array<Slot, kCount> carriers;
    // The channels' settings, and each operator's phase step at the 8 vibrato positions,
    // are fixed for the block: read once, not through pointers every sample.
    std::array<bool, kCount> additive{};
    std::array<uint8_t, kCount> feedback{};
    std::array<PhaseSteps, kCount> modulator_steps;
    std::array<PhaseSteps, kCount> carrier_steps;
    for (size_t k = 0; k < kCount; ++k) {
        // The copies' mod pointers still lead into slot_, so the loop below passes the modulation
        // as a value; read through slot.mod it would date from before the block.
        modulators[k] = *channel_[first + k].slots[0];
        carriers[k] = *channel_[first + k].slots[1];
        additive[k] = channel_[first + k].con & 0x01;
        feedback[k] = channel_[first + k].fb;
        modulator_steps[k] = phase_steps(modulators[k]);
        carrier_steps[k] = phase_steps(carriers[k]);
    }
    for (int i = 0; i < count; ++i) {
        const uint16_t timer = clock_.timer[size_t(i)];
        const uint8_t tremolo = clock_.tremolo[size_t(i)];
        const uint8_t vibpos = clock_.vibpos[size_t(i)];
        int32_t sum = 0;
#pragma GCC unroll 3
        for (size_t k = 0; k < kCount; ++k) {
            Slot& modulator = modulators[k];
            Slot& carrier = carriers[k];
            slot_calc_feedback(modulator, feedback[k]);
            modulator.pg_phase += modulator_steps[k][vibpos];
            envelope_calc(modulator, timer, tremolo);
            sound_modulated(modulator, modulator.fbmod);
            const int16_t carrier_before = carrier.out;
            // A carrier's own feedback is never its modulation, so it is not worked out.
            carrier.pg_phase += carrier_steps[k][vibpos];
            envelope_calc(carrier, timer, tremolo);
            sound_modulated(carrier, additive[k] ? int16_t(0) : modulator.out);
            const int16_t carrier_mixed = carrier_late ? carrier_before : carrier.out;
            sum +=
                additive[k] ? static_cast<int16_t>(modulator.out + carrier_mixed) : carrier_mixed;
        }
        mix[i] += sum;
    }
    // Without the copy back, phases, envelopes and feedback would start the next block where this
    // one started.
    for (size_t k = 0; k < kCount; ++k) {
        *channel_[first + k].slots[0] = modulators[k];
        *channel_[first + k].slots[1] = carriers[k];
    }
}

// Goes sample by sample because the drums share phases. Operators 12-14 are the first and 15-17
// the second ones of channels 6-8, and the order of moving, sounding and mixing them decides which
// phases and samples are one step old.
void Opl2Chip::run_rhythm_channels(int count, int32_t* mix) {
    for (int i = 0; i < count; ++i) {
        const uint16_t timer = clock_.timer[size_t(i)];
        const uint8_t tremolo = clock_.tremolo[size_t(i)];
        const uint8_t vibpos = clock_.vibpos[size_t(i)];
        for (size_t n = 12; n < 15; ++n) {
            slot_calc_feedback(slot_[n], slot_[n].channel->fb);
            phase_generate(slot_[n], vibpos);
            envelope_calc(slot_[n], timer, tremolo);
        }
        generate_rhythm_first(clock_.noise_bit[size_t(i)]);
        // Mixed before the carriers run: they sound their last sample.
        for (size_t n = 6; n < 9; ++n) {
            int16_t sum = 0;
            for (const int16_t* out : channel_[n].out) sum = static_cast<int16_t>(sum + *out);
            mix[i] += sum;
        }
        for (size_t n = 15; n < 18; ++n) {
            phase_generate(slot_[n], vibpos);
            envelope_calc(slot_[n], timer, tremolo);
        }
        generate_rhythm_second(clock_.noise_bit[size_t(i)]);
    }
}

// Length of the next block, chosen so that a write lands after its last sample. With the clock at
// 100 and a write due at 110 this is 11: samples 100 to 110, then the write. An overdue write
// still waits for one sample.
int Opl2Chip::samples_before_next_write() const {
    const QueuedWrite& next = queue_[queue_cur_];
    if (!next.pending) return kBlockSamples;
    if (next.time <= queue_samplecnt_) return 1;
    return static_cast<int>(
        std::min<uint64_t>(next.time - queue_samplecnt_ + 1, uint64_t{kBlockSamples}));
}

// The channels are independent of one another but for the rhythm mode's three, so each
// runs through the whole block in turn, its settings fixed, rather than all of them
// sample by sample.
void Opl2Chip::render_block(int16_t* mono, int count) {
    advance_block_clock(count);
    std::fill_n(mix_.begin(), count, 0);
    run_channels<3>(0, count, false, mix_.data());
    run_channels<3>(3, count, false, mix_.data());
    if (rhy_ & 0x20) {
        run_rhythm_channels(count, mix_.data());
    } else {
        // Mixed before their carriers run, channels 6-8 sound their carriers' last sample.
        run_channels<3>(6, count, true, mix_.data());
    }
    for (int i = 0; i < count; ++i)
        mono[i] = static_cast<int16_t>(std::clamp(mix_[size_t(i)], -32768, 32767));

    // The writes due land after the block's last sample, as after any sample.
    queue_samplecnt_ += uint64_t(count - 1);
    // The clock now stands at the block's last sample. Writes lie in the ring in order of time, so
    // the loop can stop at the first one not yet due or at an entry that is not pending.
    for (;;) {
        QueuedWrite& queued = queue_[queue_cur_];
        if (queued.time > queue_samplecnt_ || !queued.pending) break;
        queued.pending = false;
        write_now(queued.reg, queued.value);
        queue_cur_ = (queue_cur_ + 1) % kWriteQueueSize;
    }
    ++queue_samplecnt_;
}

// Delivers samples late: after a reset the first two outputs are 0 and the chip's first sample
// comes third. previous_ and newest_ carry the delay from call to call, so the output does not
// depend on how a run without writes is split up.
void Opl2Chip::generate(int16_t* mono, int count) {
    int done = 0;
    if (!started_ && count > 0) {
        started_ = true;
        mono[done++] = previous_;
    }
    while (done < count) {
        const int block = std::min(count - done, samples_before_next_write());
        render_block(block_.data(), block);
        for (int i = 0; i < block; ++i) {
            previous_ = newest_;
            newest_ = block_[size_t(i)];
            mono[done + i] = previous_;
        }
        done += block;
    }
}

// Queues the write for generate instead of applying it. Due times are at least two samples apart:
// after a reset, three writes in a row are due at 2, 4 and 6, while one made at sample 100 after a
// pause is due at 100.
void Opl2Chip::write(uint8_t reg, uint8_t value) {
    QueuedWrite& last = queue_[queue_last_];
    // A full queue lands its oldest write at once and jumps the queue's clock to it.
    if (last.pending) {
        write_now(last.reg, last.value);
        queue_cur_ = (queue_last_ + 1) % kWriteQueueSize;
        queue_samplecnt_ = last.time;
    }
    last.reg = reg;
    last.value = value;
    last.pending = true;
    last.time = std::max(queue_lasttime_ + 2, queue_samplecnt_);
    queue_lasttime_ = last.time;
    queue_last_ = (queue_last_ + 1) % kWriteQueueSize;
}

// With con 0 the modulator feeds the carrier and the carrier alone is heard; with con 1 both are
// heard and the carrier gets zeromod_. It has to run after a change of con or drum. The mod
// pointers are set for drum channels too, since the bass drum sounds through them.
void Opl2Chip::channel_setup_alg(Channel& channel) {
    Slot& modulator = *channel.slots[0];
    Slot& carrier = *channel.slots[1];
    modulator.mod = &modulator.fbmod;
    carrier.mod = (channel.con & 0x01) ? &zeromod_ : &modulator.out;
    // A rhythm channel keeps the outputs the rhythm mode gave it.
    if (channel.drum) return;
    if (channel.con & 0x01)
        channel.out = {&modulator.out, &carrier.out, &zeromod_, &zeromod_};
    else
        channel.out = {&carrier.out, &zeromod_, &zeromod_, &zeromod_};
}

void Opl2Chip::update_rhythm(uint8_t data) {
    rhy_ = data & 0x3f;
    Channel& bass = channel_[6];
    Channel& hat_snare = channel_[7];
    Channel& tom_cymbal = channel_[8];
    if (!(rhy_ & 0x20)) {
        for (size_t n = 6; n < 9; ++n) {
            // Cleared first, or channel_setup_alg would return before restoring the melodic
            // outputs. A note held by the channel's own key goes on, as only the drum bit is taken
            // away.
            channel_[n].drum = false;
            channel_setup_alg(channel_[n]);
            envelope_key_off(*channel_[n].slots[0], kKeyDrum);
            envelope_key_off(*channel_[n].slots[1], kKeyDrum);
        }
        return;
    }
    // The bass drum is heard through its carrier alone, whatever con says, and listing it twice
    // doubles its level in the mix.
    bass.out = {&bass.slots[1]->out, &bass.slots[1]->out, &zeromod_, &zeromod_};
    for (Channel* channel : {&hat_snare, &tom_cymbal})
        channel->out = {&channel->slots[0]->out, &channel->slots[0]->out, &channel->slots[1]->out,
                        &channel->slots[1]->out};
    for (size_t n = 6; n < 9; ++n) channel_[n].drum = true;
    channel_setup_alg(bass);
    // A bit that stays set from one write to the next does not strike its drum again, as
    // envelope_key_on leaves a held operator's envelope alone; it has to go to 0 first.
    const auto key = [this](Slot& slot, bool on) {
        if (on)
            envelope_key_on(slot, kKeyDrum);
        else
            envelope_key_off(slot, kKeyDrum);
    };
    key(*hat_snare.slots[0], rhy_ & 0x01);   // hi-hat
    key(*tom_cymbal.slots[1], rhy_ & 0x02);  // top cymbal
    key(*tom_cymbal.slots[0], rhy_ & 0x04);  // tom-tom
    key(*hat_snare.slots[1], rhy_ & 0x08);   // snare drum
    key(*bass.slots[0], rhy_ & 0x10);        // bass drum, both operators
    key(*bass.slots[1], rhy_ & 0x10);
}

void Opl2Chip::write_operator(uint8_t reg, uint8_t value) {
    // Register 0x43 has low bits 3 and so means operator 3, the carrier of channel 0; gaps such as
    // 0x46 are ignored.
    const int slot_index = kRegisterSlot[reg & 0x1f];
    if (slot_index < 0) return;
    Slot& slot = slot_[size_t(slot_index)];
    switch (reg & 0xe0) {
        case 0x20:
            slot.reg_am = (value >> 7) & 0x01;
            slot.reg_vib = (value >> 6) & 0x01;
            slot.reg_type = (value >> 5) & 0x01;
            slot.reg_ksr = (value >> 4) & 0x01;
            slot.reg_mult = value & 0x0f;
            envelope_update_rate(slot);
            update_pitch_and_level(slot);
            break;
        case 0x40:
            slot.reg_ksl = (value >> 6) & 0x03;
            slot.reg_tl = value & 0x3f;
            update_pitch_and_level(slot);
            break;
        case 0x60:
            slot.reg_ar = (value >> 4) & 0x0f;
            slot.reg_dr = value & 0x0f;
            envelope_update_rate(slot);
            break;
        case 0x80:
            slot.reg_sl = (value >> 4) & 0x0f;
            // Setting 15 becomes 31, so the decay runs to 31 * 16 = 496, close to full
            // attenuation, where setting 14 stops at 224.
            if (slot.reg_sl == 0x0f) slot.reg_sl = 0x1f;
            slot.reg_rr = value & 0x0f;
            envelope_update_rate(slot);
            break;
        default:
            // Only the OPL3's new mode opens waveforms 4-7.
            slot.reg_wf = value & 0x03;
            break;
    }
}

void Opl2Chip::write_now(uint8_t reg, uint8_t value) {
    switch (reg & 0xf0) {
        case 0x00:
            // Stored for later: a channel's ksv takes it up at the next 0xa0 or 0xb0 write.
            if (reg == 0x08) nts_ = (value >> 6) & 0x01;
            break;
        case 0x20:
        case 0x30:
        case 0x40:
        case 0x50:
        case 0x60:
        case 0x70:
        case 0x80:
        case 0x90:
        case 0xe0:
        case 0xf0:
            write_operator(reg, value);
            break;
        case 0xa0:
        case 0xb0:
            if (reg == 0xbd) {
                // Bit 7 set gives a shift of 2, the deep tremolo, and clear gives 4. In the same
                // way bit 6 makes vibshift_ 0 or 1.
                tremoloshift_ = static_cast<uint8_t>((((value >> 7) ^ 1) << 1) + 2);
                vibshift_ = ((value >> 6) & 0x01) ^ 1;
                update_rhythm(value);
            } else if ((reg & 0x0f) < 9) {
                // The frequency number arrives in two writes: 0x44 to register 0xa0 and then 0x32
                // to 0xb0 give f_num 0x244 = 580, block 4 and key on.
                Channel& channel = channel_[reg & 0x0f];
                if ((reg & 0xf0) == 0xa0) {
                    channel.f_num = static_cast<uint16_t>((channel.f_num & 0x300) | value);
                } else {
                    channel.f_num =
                        static_cast<uint16_t>((channel.f_num & 0xff) | ((value & 0x03) << 8));
                    channel.block = (value >> 2) & 0x07;
                }
                // Twice the block plus one bit of f_num, bit 9 or, with nts_ set, bit 8: block 4
                // and f_num 580 give 8 + 1 = 9.
                channel.ksv = static_cast<uint8_t>((channel.block << 1) |
                                                   ((channel.f_num >> (0x09 - nts_)) & 0x01));
                for (Slot* slot : channel.slots) {
                    envelope_update_rate(*slot);
                    update_pitch_and_level(*slot);
                }
                // The key comes last, so that a new note's attack rate is worked out with the new
                // ksv. Writing again with bit 5 still set changes the pitch without restarting the
                // note.
                if ((reg & 0xf0) == 0xb0) {
                    for (Slot* slot : channel.slots) {
                        if (value & 0x20)
                            envelope_key_on(*slot, kKeyNormal);
                        else
                            envelope_key_off(*slot, kKeyNormal);
                    }
                }
            }
            break;
        case 0xc0:
            if ((reg & 0x0f) < 9) {
                Channel& channel = channel_[reg & 0x0f];
                channel.fb = (value & 0x0e) >> 1;
                channel.con = value & 0x01;
                channel_setup_alg(channel);
            }
            break;
        default:
            break;
    }
}

}  // namespace pc

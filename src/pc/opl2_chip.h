#pragma once
// The AdLib card's OPL2, sample for sample as AdPlug's Nuked OPL3 core (1.7.4) plays an
// OPL2 program through `CNemuopl` at the chip's native rate. An OPL2 program reaches only
// the first register bank, so only its 9 channels and 18 operators are computed and only
// the left mix is made: the core's second bank stays silent, and the card is mono.
//
// Derived from Nuked OPL3, (C) 2013-2016 Alexey Khokholov (Nuke.YKT), as packaged in
// AdPlug 2.3.3; this file and opl2_chip.cpp are under the GNU LGPL 2.1 or later.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class Opl2Chip {
  public:
    Opl2Chip();
    Opl2Chip(const Opl2Chip&) = delete;
    Opl2Chip& operator=(const Opl2Chip&) = delete;

    // Power-on state: every register clear, every generator at rest, nothing queued.
    void reset();
    // A write to register `reg`, queued as the core queues it: each lands two chip samples
    // after the one before, and at least on the next sample made.
    void write(uint8_t reg, uint8_t value);
    // The next `count` samples of the mix, at the chip's native rate.
    void generate(int16_t* mono, int count);

  private:
    struct Channel;
    struct Slot {
        Channel* channel = nullptr;
        int16_t out = 0;
        int16_t fbmod = 0;
        const int16_t* mod = nullptr;
        int16_t prout = 0;
        int16_t eg_rout = 0x1ff;
        int16_t eg_out = 0x1ff;
        uint8_t eg_gen = 0;
        uint8_t eg_rate = 0;
        uint8_t eg_ksl = 0;
        uint8_t reg_am = 0;
        uint8_t reg_vib = 0;
        uint8_t reg_type = 0;
        uint8_t reg_ksr = 0;
        uint8_t reg_mult = 0;
        uint8_t reg_ksl = 0;
        uint8_t reg_tl = 0;
        uint8_t reg_ar = 0;
        uint8_t reg_dr = 0;
        uint8_t reg_sl = 0;
        uint8_t reg_rr = 0;
        uint8_t reg_wf = 0;
        uint8_t key = 0;
        uint32_t pg_phase = 0;
        // Kept from the registers as they change, not worked out again every sample: the
        // phase step without vibrato, the attenuation from level and key scaling, and
        // the envelope rate's step table and shift.
        uint32_t phase_inc = 0;
        uint16_t level_base = 0;
        int eg_shift = 0;
        const uint8_t* eg_steps = nullptr;
    };
    struct Channel {
        std::array<Slot*, 2> slots{};
        std::array<const int16_t*, 4> out{};
        bool drum = false;
        uint16_t f_num = 0;
        uint8_t block = 0;
        uint8_t fb = 0;
        uint8_t con = 0;
        uint8_t ksv = 0;
    };
    struct QueuedWrite {
        uint64_t time = 0;
        uint8_t reg = 0;
        uint8_t value = 0;
        bool pending = false;
    };
    static constexpr int kWriteQueueSize = 1024;
    static constexpr int kBlockSamples = 256;
    // What every operator reads of the chip-wide state at each sample of a block, worked
    // out before the channels run: the envelope clock, the tremolo level, the vibrato
    // position and the noise generator's output bit.
    struct BlockClock {
        std::array<uint16_t, kBlockSamples> timer{};
        std::array<uint8_t, kBlockSamples> tremolo{};
        std::array<uint8_t, kBlockSamples> vibpos{};
        std::array<uint8_t, kBlockSamples> noise_bit{};
    };

    // The next `count` (at most kBlockSamples) samples of the mix, with no queued write
    // landing before the last of them; then the writes due after it.
    void render_block(int16_t* mono, int count);
    int samples_before_next_write() const;
    void advance_block_clock(int count);
    // Channels first .. first + kCount - 1, outside the rhythm mode, over a whole block,
    // added into `mix`; channels 6-8 mix their carriers' previous sample.
    template <size_t kCount>
    void run_channels(size_t first, int count, bool carrier_late, int32_t* mix);
    // Channels 6-8 in the rhythm mode, which share phases and noise: sample by sample.
    void run_rhythm_channels(int count, int32_t* mix);
    void write_now(uint8_t reg, uint8_t value);
    void write_operator(uint8_t reg, uint8_t value);
    static void slot_calc_feedback(Slot& slot, uint8_t fb);
    void phase_generate(Slot& slot, uint8_t vibpos) const;
    // The phase's step at a vibrato position, and at all eight.
    using PhaseSteps = std::array<uint32_t, 8>;
    uint32_t phase_step(const Slot& slot, uint8_t vibpos) const;
    PhaseSteps phase_steps(const Slot& slot) const;
    static void envelope_calc(Slot& slot, uint16_t timer, uint8_t tremolo);
    static void envelope_update_rate(Slot& slot);
    static void set_rate(Slot& slot, uint8_t rate);
    static void update_pitch_and_level(Slot& slot);
    // The operator's sample from its phase and modulation, or from a phase given outright.
    static void sound(Slot& slot);
    static void sound_at(Slot& slot, uint16_t phase);
    // The same sample with the modulation given: the operator's own feedback or the
    // modulator's sample, as the channel's connection picks.
    static void sound_modulated(Slot& slot, int16_t modulation);
    void envelope_key_on(Slot& slot, uint8_t type);
    void envelope_key_off(Slot& slot, uint8_t type);
    void channel_setup_alg(Channel& channel);
    void update_rhythm(uint8_t data);
    void generate_rhythm_first(uint8_t noise_bit);
    void generate_rhythm_second(uint8_t noise_bit);

    std::array<Channel, 9> channel_{};
    std::array<Slot, 18> slot_{};
    uint16_t timer_ = 0;
    uint8_t nts_ = 0;
    uint8_t rhy_ = 0;
    uint8_t vibpos_ = 0;
    uint8_t vibshift_ = 1;
    uint8_t tremolo_ = 0;
    uint8_t tremolopos_ = 0;
    uint8_t tremoloshift_ = 4;
    uint32_t noise_ = 0x306600;
    int16_t zeromod_ = 0;
    // The core's resampler, at the chip's own rate, hands each sample on two calls late.
    bool started_ = false;
    int16_t previous_ = 0;
    int16_t newest_ = 0;

    uint64_t queue_samplecnt_ = 0;
    uint32_t queue_cur_ = 0;
    uint32_t queue_last_ = 0;
    uint64_t queue_lasttime_ = 0;
    std::array<QueuedWrite, kWriteQueueSize> queue_{};

    BlockClock clock_{};
    std::array<int32_t, kBlockSamples> mix_{};
    std::array<int16_t, kBlockSamples> block_{};
};

}  // namespace pc

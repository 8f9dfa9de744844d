// The card's own OPL2 against the library core it was made from: the same writes at the
// same samples must give the same samples, bit for bit.
#include "pc/opl2_chip.h"

#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "music/music.h"
#include "music/song_module.h"
#include "pc/machine.h"
#include "pc/sound_card.h"
#include "pc/tick_schedule.h"

namespace {

// Both chips side by side; `run` fails the test at the first sample that differs.
class ChipPair {
  public:
    ChipPair() : library_(pc::kOplNativeRateHz) { library_.init(); }

    void write(uint8_t reg, uint8_t value) {
        library_.write(reg, value);
        ours_.write(reg, value);
    }
    void reset() {
        library_.init();
        ours_.reset();
    }
    // Returns the number of samples that were not silent.
    int64_t run(int count) {
        stereo_.resize(size_t(count) * 2);
        mono_.resize(size_t(count));
        library_.update(stereo_.data(), count);
        ours_.generate(mono_.data(), count);
        int64_t loud = 0;
        for (int i = 0; i < count; ++i) {
            if (mono_[size_t(i)] != stereo_[size_t(i) * 2]) {
                ADD_FAILURE() << "sample " << (made_ + i) << ": " << mono_[size_t(i)]
                              << ", library " << stereo_[size_t(i) * 2];
                return -1;
            }
            if (mono_[size_t(i)] < -1 || mono_[size_t(i)] > 0) ++loud;
        }
        made_ += count;
        return loud;
    }

  private:
    CNemuopl library_;
    pc::Opl2Chip ours_;
    std::vector<short> stereo_;
    std::vector<int16_t> mono_;
    int64_t made_ = 0;
};

// Registers an OPL2 program may write, and a few that decode to nothing.
uint8_t RandomRegister(std::mt19937& random) {
    static constexpr uint8_t kBases[] = {0x20, 0x40, 0x60, 0x80, 0xe0};
    switch (random() % 8) {
        case 0:
            return uint8_t(0xa0 + random() % 9);
        case 1:
            return uint8_t(0xb0 + random() % 9);
        case 2:
            return uint8_t(0xc0 + random() % 9);
        case 3:
            return 0xbd;
        case 4: {
            static constexpr uint8_t kOthers[] = {0x01, 0x08, 0x26, 0x3f, 0xa9, 0xbe, 0xd0};
            return kOthers[random() % std::size(kOthers)];
        }
        default:
            return uint8_t(kBases[random() % 5] + random() % 0x16);
    }
}

// Random programs: bursts of writes between stretches of samples, loud levels and fast
// envelopes often enough to be heard, the rhythm mode, feedback, all four waveforms, a
// burst longer than the write queue, and resets in between.
TEST(Opl2Chip, MatchesTheLibraryCoreOnRandomPrograms) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ChipPair chips;
        int64_t loud = 0;
        for (int round = 0; round < 300; ++round) {
            if (round == 150) chips.reset();
            const int writes = (round == 40) ? 1100 : int(random() % 24);
            for (int w = 0; w < writes; ++w) {
                const uint8_t reg = RandomRegister(random);
                uint8_t value = uint8_t(random());
                // Bias levels loud and envelopes quick, or most notes are never heard.
                if ((reg & 0xe0) == 0x40) value &= 0xcf;
                if ((reg & 0xe0) == 0x60 && random() % 2) value |= 0xa0;
                chips.write(reg, value);
            }
            const int64_t round_loud = chips.run(1 + int(random() % 3000));
            ASSERT_GE(round_loud, 0) << "round " << round;
            loud += round_loud;
        }
        EXPECT_GT(loud, 10'000) << "the programs must make sound for the match to mean much";
    }
}

// The song's own writes, each on the chip sample of the tick that makes it.
TEST(Opl2Chip, MatchesTheLibraryCoreOnTheSong) {
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    ChipPair chips;
    machine.opl().set_sink([&](uint8_t reg, uint8_t value) { chips.write(reg, value); });
    machine.opl().set_reset_sink([&] { chips.reset(); });
    music::Music music(machine);
    std::scoped_lock lock(machine.interrupt_lock());
    music.MusicStart(music::SongModule());
    pc::TickSchedule ticks(pc::kOplNativeRateHz);
    int64_t made = 0;
    int64_t loud = 0;
    const int64_t end = int64_t{20} * pc::kOplNativeRateHz;
    while (made < end) {
        const int count = int(ticks.next_tick_frame() - made);
        const int64_t stretch_loud = chips.run(count);
        ASSERT_GE(stretch_loud, 0);
        loud += stretch_loud;
        made += count;
        ticks.advance();
        machine.vectors().raise(pc::kIntUserTick);
    }
    EXPECT_GT(loud, end / 2);
    machine.opl().set_sink(nullptr);
    machine.opl().set_reset_sink(nullptr);
}

}  // namespace

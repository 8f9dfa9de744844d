#include "music/song_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "music/module_player.h"
#include "music/song_layout.h"
#include "pc/machine.h"
#include "pc/sound_card.h"

namespace {

using music::SongModule;

TEST(SongModule, HasTheLayoutOfNinePatterns) {
    EXPECT_EQ(SongModule().size(), 11'955u);
    EXPECT_EQ(music::PatternOffset(9), 11'955u);
}

TEST(SongModule, OrderListPlaysThirteenPatternsThenWrapsToTheStart) {
    const auto module = SongModule();
    const std::vector<uint8_t> want_order = {0, 1, 4, 5, 6, 7, 8, 1, 4, 5, 6, 7, 8};
    for (size_t i = 0; i < music::kOrderListSize; ++i) {
        const uint8_t byte = module[music::kOrderListOffset + i];
        if (i < want_order.size()) {
            EXPECT_EQ(byte, want_order[i]) << "position " << i;
        } else if (i < 50) {
            EXPECT_EQ(byte, 0xFF) << "position " << i;
        } else {
            EXPECT_EQ(byte, 0x00) << "the 51st byte";
        }
    }
}

TEST(SongModule, PatternsTwoAndThreeAreEmpty) {
    const auto module = SongModule();
    for (size_t pattern : {2u, 3u}) {
        const auto begin = module.begin() + long(music::PatternOffset(pattern));
        EXPECT_TRUE(
            std::all_of(begin, begin + long(music::kPatternSize), [](uint8_t b) { return b == 0; }))
            << "pattern " << pattern;
    }
}

// What the song is made of: every played pattern different, at least six channels busy
// in each, no rhythm mode, and instruments the HSC replay code reads as written (key-scale
// bit 6 clear, where it would flip bit 7).
TEST(SongModule, PlayedPatternsDifferAndKeepSixChannelsBusy) {
    const auto module = SongModule();
    std::set<std::vector<uint8_t>> distinct;
    for (size_t pattern : {0u, 1u, 4u, 5u, 6u, 7u, 8u}) {
        const auto begin = module.begin() + long(music::PatternOffset(pattern));
        distinct.insert(std::vector<uint8_t>(begin, begin + long(music::kPatternSize)));
        int busy_channels = 0;
        for (size_t channel = 0; channel < music::kChannels; ++channel) {
            int notes = 0;
            for (size_t row = 0; row < music::kRowsPerPattern; ++row) {
                const uint8_t note = module[music::CellOffset(pattern, row, channel)];
                if (note != 0 && note < music::kNoteOff) ++notes;
            }
            if (notes >= 4) ++busy_channels;
        }
        EXPECT_GE(busy_channels, 6) << "pattern " << pattern;
    }
    EXPECT_EQ(distinct.size(), 7u);
    for (size_t i = 0; i < music::kInstrumentCount; ++i) {
        const uint8_t* record = &module[i * music::kInstrumentRecordSize];
        EXPECT_EQ(record[2] & 0x40, 0) << "instrument " << i;
        EXPECT_EQ(record[3] & 0x40, 0) << "instrument " << i;
    }
}

// The score names pitches (A4 = 440 Hz); the compiler turns them into the player's note
// numbers, whose note 1 is C#0. The verse's first lead note is A4: its byte must come
// out of the chip at A4, give or take the player's own tuning (a few cents flat).
TEST(SongModule, ScoreNotesSoundAtTheirPitch) {
    const auto song = SongModule();
    const uint8_t verse_first_note = song[music::CellOffset(1, 0, 0)];
    EXPECT_EQ(verse_first_note, 57);

    std::vector<uint8_t> module(music::PatternOffset(9), 0);
    const uint8_t sine[] = {0x21, 0x21, 0x00, 0x3F, 0xF0, 0xF0, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(sine), std::end(sine), module.begin());
    module[music::kOrderListOffset + 1] = music::kOrderEnd;
    module[music::CellOffset(0, 0, 0)] = verse_first_note;
    pc::VirtualClock clock;
    pc::Machine machine(clock);
    pc::SoundCard card(machine, pc::kOplNativeRateHz);
    music::ModulePlayer player(machine);
    player.Entry(
        {.function = music::kPlayerStart, .module = module, .play_mode = 0, .chain_flag = 0});
    std::vector<int16_t> audio(2 * pc::kOplNativeRateHz);
    card.render(audio.data(), int(audio.size()));
    int64_t first = -1, last = -1, crossings = 0;
    for (size_t i = pc::kOplNativeRateHz; i < audio.size(); ++i) {
        if (audio[i - 1] < 0 && audio[i] >= 0) {
            if (first < 0) first = int64_t(i);
            last = int64_t(i);
            ++crossings;
        }
    }
    const double hz = double(crossings - 1) * pc::kOplNativeRateHz / double(last - first);
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 15.0) << hz << " Hz";
}

}  // namespace

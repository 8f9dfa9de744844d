#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "music/song_layout.h"
#include "music/song_module.h"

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
        EXPECT_TRUE(std::all_of(begin, begin + long(music::kPatternSize), [](uint8_t b) { return b == 0; }))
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

}  // namespace

#pragma once
// The HSC-Tracker module layout: 128 instrument records, the order list, then patterns of
// 64 rows by 9 channel cells (a note byte, then an effect byte).

#include <cstddef>

namespace music {

inline constexpr size_t kInstrumentRecordSize = 12;
inline constexpr size_t kInstrumentCount = 128;
inline constexpr size_t kOrderListOffset = kInstrumentRecordSize * kInstrumentCount;  // 600h
inline constexpr size_t kOrderListSize = 51;
inline constexpr size_t kPatternsOffset = kOrderListOffset + kOrderListSize;  // 633h
inline constexpr size_t kChannels = 9;
inline constexpr size_t kRowsPerPattern = 64;
inline constexpr size_t kCellSize = 2;
inline constexpr size_t kRowSize = kChannels * kCellSize;           // 18
inline constexpr size_t kPatternSize = kRowsPerPattern * kRowSize;  // 1152

inline constexpr size_t PatternOffset(size_t pattern) {
    return kPatternsOffset + kPatternSize * pattern;
}
inline constexpr size_t CellOffset(size_t pattern, size_t row, size_t channel) {
    return PatternOffset(pattern) + kRowSize * row + kCellSize * channel;
}

// Note bytes.
inline constexpr unsigned char kNoteNone = 0x00;
inline constexpr unsigned char kNoteOff = 0x7F;
inline constexpr unsigned char kNoteInstrument = 0x80;
// Order list entries with bit 7 set end the sequence; FFh goes back to position 0.
inline constexpr unsigned char kOrderEnd = 0xFF;

}  // namespace music

#pragma once
// Text mode as memory holds it: the segments of the two text pages, the screen's size in
// cells and a cell. What a frame or the program's text screen needs, apart from the VGA.

#include <cstdint>

namespace pc {

inline constexpr uint16_t kColorTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kScreenCells = kTextColumns * kTextRows;

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    bool operator==(const TextCell&) const = default;
};

}  // namespace pc

#pragma once
// A screen as an XBin file, the scene's format for text art that carries its own look:
// the 80x25 cells as they are in text memory, the 16 text colours as the DAC holds them
// (6-bit, as XBin stores them) and the 8x16 glyphs of the VGA font.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/frame.h"

namespace record {

// Header (11 bytes), palette (48), font (4096), then 2 bytes a cell, row by row.
inline constexpr size_t kXBinFileBytes = 11 + 48 + 256 * 16 + pc::kScreenCells * 2;

std::vector<uint8_t> EncodeXBin(const pc::Frame& frame);

}  // namespace record

#pragma once
// Screens as PNG files. A text-mode frame has at most 16 colours and long flat runs, so
// it is stored indexed at 4 bits a pixel with fast deflate and no row filter; a pHYs
// chunk gives the pixels their 20:27 shape so viewers show 720x400 at 4:3.

#include <cstdint>
#include <vector>

#include "picture/screen_image.h"

namespace record {

// Pixels per unit in pHYs: 27 across and 20 down make a 720x400 picture 4:3.
inline constexpr uint32_t kPhysPixelsPerUnitX = 27;
inline constexpr uint32_t kPhysPixelsPerUnitY = 20;

std::vector<uint8_t> EncodePng(const picture::ScreenImage& image);

// An RGB24 picture with square pixels (the --square frames).
std::vector<uint8_t> EncodeRgbPng(const uint8_t* rgb, int width_px, int height_px);

}  // namespace record

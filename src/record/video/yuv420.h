#pragma once
// A screen as the planar YUV 4:2:0 picture video encoders take: BT.601 colours in the
// studio range (Y 16-235, Cb/Cr 16-240), chroma averaged over each 2x2 block. Made here
// from the 16-colour palette by table lookups, far cheaper than converting RGB per pixel.

#include <cstddef>
#include <cstdint>

#include "picture/screen_image.h"

namespace record {

struct Yuv8 {
    uint8_t y = 16, cb = 128, cr = 128;
    bool operator==(const Yuv8&) const = default;
};

Yuv8 Bt601StudioYuv(pc::Rgb8 rgb);

inline constexpr size_t kYuv420FrameBytes =
    size_t(picture::kScreenWidthPx) * picture::kScreenHeightPx * 3 / 2;

// Y plane (720x400), then Cb and Cr planes (360x200 each). Pixels must be 0-15.
void ToYuv420p(const picture::ScreenImage& image, uint8_t* out);
// The same in plain C++, as CPUs without SSSE3 get it.
void PortableToYuv420p(const picture::ScreenImage& image, uint8_t* out);

// The same from RGB24 of any even size (the --square pictures, whose smoothed edges have
// more colours than the palette), in integer arithmetic.
void Rgb24ToYuv420p(const uint8_t* rgb, int width_px, int height_px, uint8_t* out);

}  // namespace record

#pragma once
// The 720x400 screen at 1440x1080 with square pixels, as the window scales it: an integer
// nearest-neighbour upscale to at least the target size, then one linear step down to it,
// so edges stay crisp and no source row is doubled more often than its neighbours.

#include <cstdint>
#include <vector>

#include "picture/screen_image.h"

namespace record {

inline constexpr int kSquareWidthPx = 1440;
inline constexpr int kSquareHeightPx = 1080;

// One tap pair of the linear step: output pixel = (weight * a + (256 - weight) * b) / 256,
// a and b given as pixels of the unscaled screen.
struct LinearTap {
    int first = 0, second = 0;
    int first_weight = 256;
    bool operator==(const LinearTap&) const = default;
};

// The taps along one axis: `source_px` pixels, upscaled `prescale` times, then sampled
// linearly (pixel centres aligned) to `target_px`.
std::vector<LinearTap> SharpTaps(int source_px, int prescale, int target_px);

class SquareScaler {
  public:
    SquareScaler();
    // 1440x1080 RGB24 (row after row, no padding) of `image`.
    void scale(const picture::ScreenImage& image, std::vector<uint8_t>& rgb) const;

  private:
    std::vector<LinearTap> columns_, rows_;
};

}  // namespace record

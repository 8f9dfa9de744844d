/*
 * Scales the screen to square pixels with taps computed once, in the constructor. Each output row
 * blends one or two source rows, which are first stretched to full width through the column taps.
 * Weights are in 1/256ths, and a pair always adds up to 256.
 */
#include "record/image/square_scaler.h"

#include <cstddef>

#include "picture/sharp_scaling.h"

namespace record {

std::vector<LinearTap> SharpTaps(int source_px, int prescale, int target_px) {
    const int64_t upscaled_px = int64_t{source_px} * prescale;
    std::vector<LinearTap> taps(target_px);
    for (int out = 0; out < target_px; ++out) {
        // Centre of the output pixel in upscaled pixels, in 1/256ths:
        // (out + 0.5) * upscaled / target - 0.5.
        const int64_t centre = ((2 * out + 1) * upscaled_px * 256 / target_px - 256) / 2;
        // Division truncates towards zero, so a negative centre needs -1 set by hand to keep the
        // fraction positive.
        int64_t left = centre >= 0 ? centre / 256 : -1;
        const int64_t fraction = centre - left * 256;
        int64_t right = left + 1;
        if (left < 0) left = 0;
        if (right >= upscaled_px) right = upscaled_px - 1;
        // Dividing by the prescale leads back to screen pixels. With 400 pixels, prescale 3 and
        // target 1080, output 2 has centre 583: left 2, right 3, fraction 71, so it takes source
        // pixel 0 at weight 185 and pixel 1 at 71.
        taps[out] = {static_cast<int>(left / prescale), static_cast<int>(right / prescale),
                     static_cast<int>(256 - fraction)};
        // Both taps in one source pixel: no blending at all.
        if (taps[out].first == taps[out].second) taps[out].first_weight = 256;
    }
    return taps;
}

SquareScaler::SquareScaler() {
    const picture::SharpScaling fit = picture::FitSharp4x3(kSquareWidthPx, kSquareHeightPx);
    columns_ = SharpTaps(picture::kScreenWidthPx, fit.prescale_x, kSquareWidthPx);
    rows_ = SharpTaps(picture::kScreenHeightPx, fit.prescale_y, kSquareHeightPx);
}

void SquareScaler::scale(const picture::ScreenImage& image, std::vector<uint8_t>& rgb) const {
    rgb.resize(size_t(kSquareWidthPx) * kSquareHeightPx * 3);
    std::vector<uint8_t> row_a(kSquareWidthPx * 3), row_b(kSquareWidthPx * 3);
    auto scale_row = [&](int y, std::vector<uint8_t>& out) {
        uint8_t* p = out.data();
        for (const LinearTap& tap : columns_) {
            const pc::Rgb8 a = image.rgb_at(tap.first, y);
            const pc::Rgb8 b = image.rgb_at(tap.second, y);
            // The weights add up to 256, so adding 128 before the shift rounds to nearest and the
            // result stays within 255.
            const int wa = tap.first_weight, wb = 256 - wa;
            *p++ = static_cast<uint8_t>((a.red * wa + b.red * wb + 128) >> 8);
            *p++ = static_cast<uint8_t>((a.green * wa + b.green * wb + 128) >> 8);
            *p++ = static_cast<uint8_t>((a.blue * wa + b.blue * wb + 128) >> 8);
        }
    };
    uint8_t* out = rgb.data();
    for (const LinearTap& tap : rows_) {
        scale_row(tap.first, row_a);
        const int wa = tap.first_weight, wb = 256 - wa;
        // The row needs no second source row, so it is copied as it is and the second stretch is
        // saved.
        if (wb == 0) {
            out = std::copy(row_a.begin(), row_a.end(), out);
            continue;
        }
        scale_row(tap.second, row_b);
        for (size_t i = 0; i < row_a.size(); ++i)
            *out++ = static_cast<uint8_t>((row_a[i] * wa + row_b[i] * wb + 128) >> 8);
    }
}

}  // namespace record

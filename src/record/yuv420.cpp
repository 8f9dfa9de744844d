/*
 * Converts pictures to planar YUV 4:2:0 by two routes with the same BT.601 coefficients. ToYuv420p
 * converts the 16 palette entries in floating point and looks the pixels up; Rgb24ToYuv420p
 * computes each pixel in fixed point. The first averages chroma already rounded per colour, the
 * second sums RGB before converting, so their chroma can differ slightly. The caller provides
 * width * height * 3 / 2 bytes at out.
 */
#include "record/yuv420.h"

#include <array>
#include <cmath>

namespace frontend {

// No clamping is needed: the luma weights add up to 219, so white gives 16 + 219 = 235, and pure
// blue gives Cb 128 + 112 = 240.
Yuv8 Bt601StudioYuv(pc::Rgb8 rgb) {
    const double r = rgb.red, g = rgb.green, b = rgb.blue;
    auto to8 = [](double value) { return static_cast<uint8_t>(std::lround(value)); };
    return {to8(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
            to8(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
            to8(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

namespace {

// BT.601 studio-range coefficients of Bt601StudioYuv, in 1/65536ths.
constexpr int kScale = 1 << 16;
// The cast cuts towards zero, so the half added must have the value's sign to round to nearest:
// 65.481 gives 16828.87 and becomes 16829.
constexpr int Coefficient(double value) {
    return static_cast<int>(value / 255.0 * kScale + (value < 0 ? -0.5 : 0.5));
}
constexpr int kYr = Coefficient(65.481), kYg = Coefficient(128.553), kYb = Coefficient(24.966);
constexpr int kCbR = Coefficient(-37.797), kCbG = Coefficient(-74.203), kCbB = Coefficient(112.0);
constexpr int kCrR = Coefficient(112.0), kCrG = Coefficient(-93.786), kCrB = Coefficient(-18.214);

}  // namespace

void Rgb24ToYuv420p(const uint8_t* rgb, int width_px, int height_px, uint8_t* out) {
    uint8_t* luma = out;
    uint8_t* cb = out + width_px * height_px;
    uint8_t* cr = cb + (width_px / 2) * (height_px / 2);
    for (int i = 0; i < width_px * height_px; ++i) {
        const uint8_t* p = rgb + 3 * i;
        // kScale / 2 rounds to nearest before the shift drops the 16 fraction bits.
        luma[i] = uint8_t((16 * kScale + kYr * p[0] + kYg * p[1] + kYb * p[2] + kScale / 2) >> 16);
    }
    for (int y = 0; y < height_px; y += 2) {
        for (int x = 0; x < width_px; x += 2) {
            int r = 0, g = 0, b = 0;
            // The four pixels of a 2x2 block. Their sums are not divided here; the shift by 18
            // below takes out both the factor 4 and the 16 fraction bits.
            for (const int offset : {0, 1, width_px, width_px + 1}) {
                const uint8_t* p = rgb + 3 * (y * width_px + x + offset);
                r += p[0];
                g += p[1];
                b += p[2];
            }
            // Sums of four pixels: the averages' chroma, rounded once.
            *cb++ = uint8_t((4 * 128 * kScale + kCbR * r + kCbG * g + kCbB * b + 2 * kScale) >> 18);
            *cr++ = uint8_t((4 * 128 * kScale + kCrR * r + kCrG * g + kCrB * b + 2 * kScale) >> 18);
        }
    }
}

void ToYuv420p(const ScreenImage& image, uint8_t* out) {
    std::array<uint8_t, 16> luma;
    // Chroma of two neighbouring pixels at once, summed: indexed by (left << 4 | right).
    std::array<uint16_t, 256> cb_pair, cr_pair;
    std::array<Yuv8, 16> yuv;
    for (int i = 0; i < 16; ++i) {
        yuv[i] = Bt601StudioYuv(image.palette[i]);
        luma[i] = yuv[i].y;
    }
    for (int pair = 0; pair < 256; ++pair) {
        // Two chroma values can add up to 480, hence 16-bit entries. Colours 1 and 2 side by side
        // are entry 0x12.
        cb_pair[pair] = uint16_t(yuv[pair >> 4].cb + yuv[pair & 15].cb);
        cr_pair[pair] = uint16_t(yuv[pair >> 4].cr + yuv[pair & 15].cr);
    }
    const uint8_t* pixels = image.pixels.data();
    for (int i = 0; i < kScreenWidthPx * kScreenHeightPx; ++i) out[i] = luma[pixels[i]];

    uint8_t* cb = out + kScreenWidthPx * kScreenHeightPx;
    uint8_t* cr = cb + (kScreenWidthPx / 2) * (kScreenHeightPx / 2);
    for (int y = 0; y < kScreenHeightPx; y += 2) {
        const uint8_t* top = pixels + y * kScreenWidthPx;
        const uint8_t* bottom = top + kScreenWidthPx;
        for (int x = 0; x < kScreenWidthPx; x += 2) {
            const int upper = top[x] << 4 | top[x + 1];
            const int lower = bottom[x] << 4 | bottom[x + 1];
            *cb++ = uint8_t((cb_pair[upper] + cb_pair[lower] + 2) >> 2);
            *cr++ = uint8_t((cr_pair[upper] + cr_pair[lower] + 2) >> 2);
        }
    }
}

}  // namespace frontend

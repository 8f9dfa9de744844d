/*
 * Turns pictures into planar 4:2:0: a full-size Y plane, then Cb and Cr planes of half the width
 * and height, width * height * 3 / 2 bytes in all. An RGB picture is computed pixel by pixel in
 * integers. A palette picture has its 16 colours converted once into tables, and its pixels are
 * then only looked up, 16 at a time where the CPU has SSSE3 and in a plain loop elsewhere. Both
 * lookups sum a 2x2 block's chroma before rounding once, so they give the same bytes; a change to
 * one needs the same change in the other.
 */
#include "record/video/yuv420.h"

#include <array>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace record {

Yuv8 Bt601StudioYuv(pc::Rgb8 rgb) {
    const double r = rgb.red, g = rgb.green, b = rgb.blue;
    auto to8 = [](double value) { return static_cast<uint8_t>(std::lround(value)); };
    // The luma weights add up to 219, so black gives 16 and white 235. Each chroma row adds up to
    // zero, so greys give 128. Results stay within 16 to 240 and need no clamping.
    return {to8(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
            to8(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
            to8(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

namespace {

// BT.601 studio-range coefficients of Bt601StudioYuv, in 1/65536ths.
constexpr int kScale = 1 << 16;
// The cast cuts towards zero, so half is added away from zero to round either sign to nearest:
// 65.481 gives about 16828.87 and becomes 16829.
constexpr int Coefficient(double value) {
    return static_cast<int>(value / 255.0 * kScale + (value < 0 ? -0.5 : 0.5));
}
constexpr int kYr = Coefficient(65.481), kYg = Coefficient(128.553), kYb = Coefficient(24.966);
constexpr int kCbR = Coefficient(-37.797), kCbG = Coefficient(-74.203), kCbB = Coefficient(112.0);
constexpr int kCrR = Coefficient(112.0), kCrG = Coefficient(-93.786), kCrB = Coefficient(-18.214);

}  // namespace

// Width and height must be even: every 2x2 block reads the pixel to the right and the row below.
void Rgb24ToYuv420p(const uint8_t* rgb, int width_px, int height_px, uint8_t* out) {
    uint8_t* luma = out;
    uint8_t* cb = out + width_px * height_px;
    uint8_t* cr = cb + (width_px / 2) * (height_px / 2);
    for (int i = 0; i < width_px * height_px; ++i) {
        const uint8_t* p = rgb + 3 * i;
        // kScale / 2 is one half in this fixed point, so the shift rounds to nearest.
        luma[i] = uint8_t((16 * kScale + kYr * p[0] + kYg * p[1] + kYb * p[2] + kScale / 2) >> 16);
    }
    for (int y = 0; y < height_px; y += 2) {
        for (int x = 0; x < width_px; x += 2) {
            // The sums stay undivided until the end: the shift by 18 takes off 16 bits of scale
            // and 2 for the four pixels. Accordingly the offset is 4 * 128, and 2 * kScale is half
            // of 2^18.
            int r = 0, g = 0, b = 0;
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

namespace {

// Each palette entry's Y, Cb and Cr.
struct YuvTables {
    // One table fills one SSE register, and the aligned loads in Ssse3Yuv420p need the 16-byte
    // alignment.
    alignas(16) std::array<uint8_t, 16> luma, cb, cr;
};

YuvTables TablesFor(const picture::Palette8& palette) {
    YuvTables tables;
    for (int i = 0; i < 16; ++i) {
        const Yuv8 yuv = Bt601StudioYuv(palette[i]);
        tables.luma[i] = yuv.y;
        tables.cb[i] = yuv.cb;
        tables.cr[i] = yuv.cr;
    }
    return tables;
}

void PortableYuv420p(const YuvTables& tables, const uint8_t* pixels, uint8_t* out) {
    // Chroma of two neighbouring pixels at once, summed: indexed by (left << 4 | right).
    std::array<uint16_t, 256> cb_pair, cr_pair;
    // A block then takes two lookups a plane instead of four. The sums need 16 bits, as two chroma
    // values can pass 255.
    for (int pair = 0; pair < 256; ++pair) {
        cb_pair[pair] = uint16_t(tables.cb[pair >> 4] + tables.cb[pair & 15]);
        cr_pair[pair] = uint16_t(tables.cr[pair >> 4] + tables.cr[pair & 15]);
    }
    for (int i = 0; i < picture::kScreenWidthPx * picture::kScreenHeightPx; ++i)
        out[i] = tables.luma[pixels[i]];

    uint8_t* cb = out + picture::kScreenWidthPx * picture::kScreenHeightPx;
    uint8_t* cr = cb + (picture::kScreenWidthPx / 2) * (picture::kScreenHeightPx / 2);
    for (int y = 0; y < picture::kScreenHeightPx; y += 2) {
        const uint8_t* top = pixels + y * picture::kScreenWidthPx;
        const uint8_t* bottom = top + picture::kScreenWidthPx;
        for (int x = 0; x < picture::kScreenWidthPx; x += 2) {
            // Colours 3 and 10 side by side give 0x3A, whose entry is cb[3] + cb[10]. Pixels must
            // be below 16, or the index would leave the table.
            const int upper = top[x] << 4 | top[x + 1];
            const int lower = bottom[x] << 4 | bottom[x + 1];
            *cb++ = uint8_t((cb_pair[upper] + cb_pair[lower] + 2) >> 2);
            *cr++ = uint8_t((cr_pair[upper] + cr_pair[lower] + 2) >> 2);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The four pixels of each 2x2 block summed and rounded once, as the portable form does:
// eight blocks' chroma from 16 pixels of two rows.
__attribute__((target("ssse3"))) __m128i BlockAverages(__m128i table, __m128i upper,
                                                       __m128i lower) {
    const __m128i ones = _mm_set1_epi8(1);
    // maddubs takes its first operand as unsigned and its second as signed, so the chroma must
    // come first: values from 128 up would otherwise turn negative. Multiplying by one leaves just
    // the sum of each pair of neighbours, in 16 bits.
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(table, upper), ones),
                                       _mm_maddubs_epi16(_mm_shuffle_epi8(table, lower), ones));
    // Chroma 100, 101, 101 and 101 add up to 403; with 2 added and shifted by 2 that gives 101.
    const __m128i averages = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
    // The eight averages land in both halves of the register; the caller stores only the lower
    // one.
    return _mm_packus_epi16(averages, averages);
}

// A 16-entry byte table is what one SSSE3 shuffle looks up: 16 pixels at a time.
__attribute__((target("ssse3"))) void Ssse3Yuv420p(const YuvTables& tables, const uint8_t* pixels,
                                                   uint8_t* out) {
    // The chroma loop takes 16 pixels a step within a row; with another width its last step would
    // run into the next row and put out too many values.
    static_assert(picture::kScreenWidthPx % 16 == 0);
    const __m128i luma = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.luma.data()));
    const __m128i cb_table = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.cb.data()));
    const __m128i cr_table = _mm_load_si128(reinterpret_cast<const __m128i*>(tables.cr.data()));
    for (int i = 0; i < picture::kScreenWidthPx * picture::kScreenHeightPx; i += 16) {
        // Loaded without an alignment demand, as are the rows below; only the tables are known to
        // be aligned. The shuffle picks by the low four bits, which is the whole colour number for
        // pixels below 16.
        const __m128i indices = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(luma, indices));
    }
    uint8_t* cb = out + picture::kScreenWidthPx * picture::kScreenHeightPx;
    uint8_t* cr = cb + (picture::kScreenWidthPx / 2) * (picture::kScreenHeightPx / 2);
    for (int y = 0; y < picture::kScreenHeightPx; y += 2) {
        const uint8_t* top = pixels + y * picture::kScreenWidthPx;
        const uint8_t* bottom = top + picture::kScreenWidthPx;
        for (int x = 0; x < picture::kScreenWidthPx; x += 16) {
            const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
            const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
            // Two rows of 16 pixels make eight chroma bytes, so a 720-pixel row takes 45 steps and
            // fills 360 bytes in each plane.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), BlockAverages(cb_table, upper, lower));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), BlockAverages(cr_table, upper, lower));
            cb += 8;
            cr += 8;
        }
    }
}
#endif

}  // namespace

void ToYuv420p(const picture::ScreenImage& image, uint8_t* out) {
    const YuvTables tables = TablesFor(image.palette);
#if defined(__x86_64__) || defined(__i386__)
    // Asked at run time, because only the functions marked with the ssse3 target may use these
    // instructions; calling them on a CPU without SSSE3 would stop the program with an illegal
    // instruction.
    if (__builtin_cpu_supports("ssse3")) {
        Ssse3Yuv420p(tables, image.pixels.data(), out);
        return;
    }
#endif
    PortableYuv420p(tables, image.pixels.data(), out);
}

// Skips the CPU check, so the plain loop runs even where SSSE3 is present.
void PortableToYuv420p(const picture::ScreenImage& image, uint8_t* out) {
    PortableYuv420p(TablesFor(image.palette), image.pixels.data(), out);
}

}  // namespace record

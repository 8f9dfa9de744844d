/*
 * Stretches a 16-colour indexed picture to the output size with linear filtering. Setting the size
 * works out, once, which source pixels and weights each output column and row uses; scaling a
 * frame then fills the colour blend tables from its palette, scales source rows across and mixes
 * pairs of them down. The two latest scaled rows are kept, as neighbouring output rows often share
 * them. The size must be set first: until then nothing is drawn.
 */
#include "window/linear_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace window {

namespace {

// Where output pixel `i` of `to` samples a line of `from` pixels, centre on centre:
// the first source pixel and the second one's weight.
std::pair<int, int> Sample(int i, int from, int to) {
    // Half a pixel is added and taken off to align centres. From 720 to 960, pixel 1 lands at 1.5
    // * 0.75 - 0.5 = 0.625: source pixel 0, with weight 160 for pixel 1.
    const double position = (i + 0.5) * from / to - 0.5;
    if (position <= 0) return {0, 0};
    const int first = std::min(static_cast<int>(position), from - 1);
    const int weight =
        first == from - 1
            ? 0
            : static_cast<int>(std::lround((position - first) * LinearScaler::kWeightOne));
    // A weight rounded up to 256 becomes the next pixel alone. Weights thus stay within 0..255,
    // which keeps the column table offsets in set_size within 16 bits.
    if (weight == LinearScaler::kWeightOne) return {first + 1, 0};
    return {first, weight};
}

uint32_t Pack(pc::Rgb8 c) {
    return uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue;
}

// a and b (XRGB8888) mixed, b at `weight` of kWeightOne; two channels at a time.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = LinearScaler::kWeightOne - weight;
    // Each channel reaches at most 255 * 256 + 128 = 65408, below 65536, so none carries into its
    // neighbour. The added constant is half a unit per channel, for rounding.
    const uint32_t red_blue = ((a & 0xff00ff) * keep + (b & 0xff00ff) * weight + 0x800080) >> 8;
    const uint32_t green = ((a & 0x00ff00) * keep + (b & 0x00ff00) * weight + 0x008000) >> 8;
    return (red_blue & 0xff00ff) | (green & 0x00ff00);
}

// Two rows mixed byte by byte, b at `weight`: a loop the compiler turns into vector code.
void MixRows(const uint8_t* __restrict a, const uint8_t* __restrict b, int weight,
             uint8_t* __restrict out, size_t bytes) {
    const uint16_t take = static_cast<uint16_t>(weight);
    const uint16_t keep = static_cast<uint16_t>(LinearScaler::kWeightOne - weight);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>((a[i] * keep + b[i] * take + 128) >> 8);
}

}  // namespace

void LinearScaler::set_size(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    columns_.assign(size_t(width_), {});
    weights_.clear();
    for (int x = 0; x < width_; ++x) {
        const auto [left, weight] = Sample(x, picture::kScreenWidthPx, width_);
        // Columns with equal weights share one table of 256 blends. At width 960 only 0, 160, 96,
        // 32 and 224 occur, so five tables serve every column.
        auto known = std::find(weights_.begin(), weights_.end(), weight);
        if (known == weights_.end()) known = weights_.insert(weights_.end(), uint16_t(weight));
        columns_[size_t(x)] = {uint16_t(left),
                               uint16_t(std::min(left + 1, picture::kScreenWidthPx - 1)),
                               uint16_t((known - weights_.begin()) * 256)};
    }
    rows_.assign(size_t(height_), {});
    for (int y = 0; y < height_; ++y) {
        const auto [upper, weight] = Sample(y, picture::kScreenHeightPx, height_);
        rows_[size_t(y)] = {uint16_t(upper), uint16_t(weight)};
    }
    blends_.assign(weights_.size() * 256, 0);
    upper_.assign(size_t(width_), 0);
    lower_.assign(size_t(width_), 0);
}

void LinearScaler::scale_row(const picture::ScreenImage& image, int source_row,
                             uint32_t* out) const {
    const uint8_t* line = &image.pixels[size_t(source_row) * picture::kScreenWidthPx];
    const uint32_t* blends = blends_.data();
    const Column* columns = columns_.data();
    for (int x = 0; x < width_; ++x) {
        const Column column = columns[x];
        // Colour indices must be below 16 to stay inside the table: at offset 512, left 2 and
        // right 5 read entry 512 + 32 + 5 = 549.
        out[x] = blends[column.blends + line[column.left] * 16u + line[column.right]];
    }
}

void LinearScaler::scale(const picture::ScreenImage& image, uint32_t* out, int pitch_pixels) {
    uint32_t packed[16];
    for (int i = 0; i < 16; ++i) packed[i] = Pack(image.palette[size_t(i)]);
    // Refilled on each call, since the palette comes with the image.
    for (size_t w = 0; w < weights_.size(); ++w)
        for (int left = 0; left < 16; ++left)
            for (int right = 0; right < 16; ++right)
                blends_[w * 256 + size_t(left) * 16 + size_t(right)] =
                    Mix(packed[left], packed[right], weights_[w]);

    // The kept rows belong to the previous image, so they are forgotten before the first output
    // row.
    upper_row_ = lower_row_ = -1;
    for (int y = 0; y < height_; ++y) {
        const Row row = rows_[size_t(y)];
        const int lower = std::min<int>(row.upper + 1, picture::kScreenHeightPx - 1);
        // Rows come in order: the last lower row is often this one's upper row.
        if (upper_row_ != row.upper) {
            // Going from source rows 10 and 11 to 11 and 12, the swap makes row 11 the upper one
            // and only row 12 is scaled anew.
            if (lower_row_ == row.upper) {
                std::swap(upper_, lower_);
                std::swap(upper_row_, lower_row_);
            } else {
                scale_row(image, row.upper, upper_.data());
                upper_row_ = row.upper;
            }
        }
        uint32_t* target = out + size_t(y) * size_t(pitch_pixels);
        // With no share for the lower row a copy is enough, and the lower row is not scaled.
        if (row.weight == 0) {
            std::memcpy(target, upper_.data(), size_t(width_) * sizeof(uint32_t));
            continue;
        }
        if (lower_row_ != lower) {
            scale_row(image, lower, lower_.data());
            lower_row_ = lower;
        }
        MixRows(reinterpret_cast<const uint8_t*>(upper_.data()),
                reinterpret_cast<const uint8_t*>(lower_.data()), row.weight,
                reinterpret_cast<uint8_t*>(target), size_t(width_) * 4);
    }
}

}  // namespace window

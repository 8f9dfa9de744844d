#pragma once
// The 720x400 picture scaled to any size with linear filtering, straight from its colour
// indices, for a window drawn on the processor. Across a row two neighbouring pixels are
// two of 16 colours: their blend at each column's weight is looked up in a table made
// for the frame's palette, then two such rows are blended for each output row. One pass
// over the output, where packing the picture and then stretching it takes two and
// blends every channel of every pixel four ways.

#include <cstdint>
#include <vector>

#include "picture/screen_image.h"

namespace window {

class LinearScaler {
  public:
    // The output's size in pixels; the sampling grid is centred on both.
    void set_size(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    // Writes the scaled picture as XRGB8888 rows `pitch_pixels` apart.
    void scale(const picture::ScreenImage& image, uint32_t* out, int pitch_pixels);

    // Weights run from 0 (the left or upper pixel alone) to kWeightOne.
    static constexpr int kWeightOne = 256;

  private:
    struct Column {
        uint16_t left, right;  // source columns (the last one is its own right neighbour)
        uint16_t blends;       // offset in blends_ of the table for this column's weight
    };
    struct Row {
        uint16_t upper;   // source row; the lower one follows it (the last repeats)
        uint16_t weight;  // 0 to kWeightOne, the lower one's
    };
    void scale_row(const picture::ScreenImage& image, int source_row, uint32_t* out) const;

    int width_ = 0, height_ = 0;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::vector<uint16_t> weights_;  // the distinct column weights
    std::vector<uint32_t> blends_;   // [weight][left colour * 16 + right colour]
    std::vector<uint32_t> upper_, lower_;
    int upper_row_ = -1, lower_row_ = -1;
};

}  // namespace window

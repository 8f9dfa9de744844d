/*
 * Computes the centred 4:3 target rectangle and the whole-number upscale that reaches at least its
 * size.
 */
#include "picture/sharp_scaling.h"

#include <algorithm>

#include "picture/screen_image.h"

namespace picture {

namespace {
int CeilDiv(int a, int b) {
    return (a + b - 1) / b;
}
}  // namespace

SharpScaling FitSharp4x3(int output_width, int output_height) {
    SharpScaling s;
    if (output_width <= 0 || output_height <= 0) return s;
    // An output of 1920x1080 is wider than 4:3: the picture becomes 1440x1080 at x 240, with
    // prescale factors 2 and 3.
    if (output_width * 3 >= output_height * 4) {
        s.height = output_height;
        s.width = output_height * 4 / 3;
    } else {
        s.width = output_width;
        s.height = output_width * 3 / 4;
    }
    s.x = (output_width - s.width) / 2;
    s.y = (output_height - s.height) / 2;
    s.prescale_x = std::max(1, CeilDiv(s.width, kScreenWidthPx));
    s.prescale_y = std::max(1, CeilDiv(s.height, kScreenHeightPx));
    return s;
}

}  // namespace picture

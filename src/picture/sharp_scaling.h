#pragma once
// Where the 720x400 picture goes in a window of any size: the largest 4:3 rectangle that
// fits, centred (pillar- or letterboxed), reached in two steps: an integer
// nearest-neighbour upscale to at least the target size, then one linear step down to it.
// Edges stay crisp, and no source column is doubled more often than its neighbours.

namespace picture {

struct SharpScaling {
    int x = 0, y = 0, width = 0, height = 0;  // target rectangle in output pixels
    int prescale_x = 1, prescale_y = 1;       // integer factors of the first step
    bool operator==(const SharpScaling&) const = default;
};

SharpScaling FitSharp4x3(int output_width, int output_height);

}  // namespace picture

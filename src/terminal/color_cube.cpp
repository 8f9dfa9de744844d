/*
 * Turns RGB colours into terminal colour numbers and back, with no state kept between calls. The
 * 256-colour search finds the best cube entry one component at a time and the best grey from the
 * component sum, then lets squared distance decide between those two, reading candidates back
 * through Xterm256Color. The 16- and 8-colour searches share one loop over a fixed table and
 * differ only in how many entries they may use.
 */
#include "terminal/color_cube.h"

#include <array>

namespace terminal {

namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kGreySteps = 24;
constexpr std::array<pc::Rgb8, 16> kXterm16 = {{{0, 0, 0},
                                                {205, 0, 0},
                                                {0, 205, 0},
                                                {205, 205, 0},
                                                {0, 0, 238},
                                                {205, 0, 205},
                                                {0, 205, 205},
                                                {229, 229, 229},
                                                {127, 127, 127},
                                                {255, 0, 0},
                                                {0, 255, 0},
                                                {255, 255, 0},
                                                {92, 92, 255},
                                                {255, 0, 255},
                                                {0, 255, 255},
                                                {255, 255, 255}}};

int Square(int value) {
    return value * value;
}

int Distance2(pc::Rgb8 a, pc::Rgb8 b) {
    return Square(a.red - b.red) + Square(a.green - b.green) + Square(a.blue - b.blue);
}

// Only a strictly nearer level replaces the best so far, so a tie keeps the darker one: 115 lies
// 20 from both 95 and 135 and gives level 1.
int NearestCubeLevel(int component) {
    int best = 0;
    for (int level = 1; level < 6; ++level)
        if (Square(component - kCubeLevels[level]) < Square(component - kCubeLevels[best]))
            best = level;
    return best;
}

}  // namespace

pc::Rgb8 Xterm256Color(int index) {
    if (index >= kFirstGreyColor) {
        const auto grey = static_cast<uint8_t>(8 + 10 * (index - kFirstGreyColor));
        return {grey, grey, grey};
    }
    // The offset is read as three base-6 digits, red first: entry 110 has offset 94 = 2*36 + 3*6 +
    // 4, which gives 135, 175, 215. An index below 16 would make the offset negative and reach
    // outside the table.
    const int cube = index - kFirstCubeColor;
    return {static_cast<uint8_t>(kCubeLevels[cube / 36]),
            static_cast<uint8_t>(kCubeLevels[cube / 6 % 6]),
            static_cast<uint8_t>(kCubeLevels[cube % 6])};
}

uint8_t Nearest256Color(pc::Rgb8 color) {
    // The cube is separable, so the nearest level per component is the nearest cube
    // colour; the squared distance to a grey is least at the grey nearest the mean.
    const int cube = kFirstCubeColor + 36 * NearestCubeLevel(color.red) +
                     6 * NearestCubeLevel(color.green) + NearestCubeLevel(color.blue);
    const int sum = color.red + color.green + color.blue;
    int best_grey = kFirstGreyColor;
    for (int step = 1; step < kGreySteps; ++step) {
        const int candidate = kFirstGreyColor + step;
        // Comparing the sum with three times the grey avoids a rounded mean: for 100, 110, 120 the
        // sum 330 takes grey 108 (324) over 118 (354).
        const int here = Square(sum - 3 * Xterm256Color(candidate).red);
        const int best = Square(sum - 3 * Xterm256Color(best_grey).red);
        if (here < best) best_grey = candidate;
    }
    // For the same 100, 110, 120 the cube offers 95, 95, 135 at distance 475 and the grey 108 at
    // 212, so the grey entry 242 is returned.
    const bool grey_closer =
        Distance2(color, Xterm256Color(best_grey)) < Distance2(color, Xterm256Color(cube));
    return static_cast<uint8_t>(grey_closer ? best_grey : cube);
}

pc::Rgb8 Xterm16Color(int index) {
    // The mask wraps an index past 15 back into the table, so 16 reads entry 0.
    return kXterm16[index & 15];
}

namespace {

// Entry 0 is the starting best, and count must not pass the table's 16 entries.
uint8_t NearestOfFirst(pc::Rgb8 color, int count) {
    int best = 0;
    for (int index = 1; index < count; ++index)
        if (Distance2(color, kXterm16[index]) < Distance2(color, kXterm16[best])) best = index;
    return static_cast<uint8_t>(best);
}

}  // namespace

uint8_t Nearest16Color(pc::Rgb8 color) {
    return NearestOfFirst(color, 16);
}

uint8_t Nearest8Color(pc::Rgb8 color) {
    return NearestOfFirst(color, 8);
}

}  // namespace terminal

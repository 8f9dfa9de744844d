#pragma once
// Colour values on their way from the DAC to a modern display.

#include <cstdint>

namespace pc {

struct Rgb6 {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb6&) const = default;
};

struct Rgb8 {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb8&) const = default;
};

// The one 6-to-8-bit rule of the whole program: nearest value, 63 maps to 255.
constexpr uint8_t Expand6To8(uint8_t component6) {
    return static_cast<uint8_t>((component6 * 255 + 31) / 63);
}

constexpr Rgb8 Expand(Rgb6 c) {
    return {Expand6To8(c.red), Expand6To8(c.green), Expand6To8(c.blue)};
}

}  // namespace pc

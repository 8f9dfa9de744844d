#pragma once
// Animated PNG, built chunk by chunk: every frame lasts exactly 1/fps s (APNG delays are
// fractions, where GIF's are whole hundredths), the animation plays once, and each frame
// after the first stores only the rectangle that changed, drawn over the one before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

struct ApngLayout {
    int width_px = 0;
    int height_px = 0;
    int fps = 70;
    uint32_t phys_x = 1, phys_y = 1;  // pixel shape as pixels per unit
    uint32_t plays = 1;               // 0 would loop forever
};

// The smallest rectangle holding every pixel that differs between two RGB24 pictures;
// empty (width 0) when they are the same.
struct ChangedRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ChangedRect&) const = default;
};
ChangedRect FindChangedRect(const uint8_t* before, const uint8_t* after, int width_px,
                            int height_px);

// One PNG chunk: length, type, data, CRC.
std::vector<uint8_t> PngChunk(const char type[4], const std::vector<uint8_t>& data);

class ApngEncoder {
  public:
    explicit ApngEncoder(const ApngLayout& layout);
    ~ApngEncoder();
    ApngEncoder(const ApngEncoder&) = delete;
    ApngEncoder& operator=(const ApngEncoder&) = delete;

    // Signature, IHDR, pHYs and an acTL that counts `frames` frames.
    std::vector<uint8_t> start(uint32_t frames) const;
    // Where in Start's bytes the acTL chunk lies, to count the frames once they are known.
    static constexpr size_t kActlOffset = 8 + 25 + 21;
    std::vector<uint8_t> actl_chunk(uint32_t frames) const;

    // The chunks of the next frame, an RGB24 picture of the layout's size.
    std::vector<uint8_t> frame(const uint8_t* rgb);
    std::vector<uint8_t> end() const;
    uint32_t frames() const { return frames_; }

  private:
    std::vector<uint8_t> compress(const uint8_t* rgb, const ChangedRect& rect);

    ApngLayout layout_;
    std::vector<uint8_t> previous_;
    uint32_t frames_ = 0;
    uint32_t sequence_ = 0;
    void* deflate_ = nullptr;  // z_stream, kept between frames
    std::vector<uint8_t> filtered_;
};

}  // namespace record

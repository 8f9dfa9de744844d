#pragma once
// Animated GIF of recorded screens, LZW by giflib: 720x540, the 400 rows repeated by
// nearest neighbour (each once or twice), since browsers ignore a pixel's shape. A screen
// has at most 16 colours, so each frame's own colour table holds them exactly. A frame
// stores only the rectangle that changed, drawn over the one before, its unchanged pixels
// transparent where that keeps runs long; a screen that repeats lengthens the frame before.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "picture/screen_image.h"

namespace record {

inline constexpr int kGifHeightPx = 540;

// When frame `number` of a recording at `fps` starts, in the whole hundredths of a second
// a GIF counts in (rounded, so the delays keep the recording's pace over its length).
constexpr int64_t GifFrameStartCs(int64_t number, int fps) {
    return (number * 100 + fps / 2) / fps;
}

class GifEncoder {
  public:
    using Output = std::function<void(const uint8_t* data, size_t size)>;

    // Screens at `fps` (at most 50: a GIF's delays are hundredths, and browsers slow any
    // under two); the bytes go to `output` as they are made. The animation loops.
    GifEncoder(int fps, Output output);  // throws RecordError
    ~GifEncoder();
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // The next screen; `changed` false when it shows what the one before showed.
    void add(const picture::ScreenImage& image, bool changed);  // throws RecordError
    // The last frame and the trailer.
    void finish();  // throws RecordError

  private:
    void put_pending(int64_t end_frame);
    void put_image(int delay_cs);
    void put_pause(int delay_cs);
    void put_control(int delay_cs, int transparent_index);
    void check(int result);

    int fps_;
    Output output_;
    void* gif_ = nullptr;  // GifFileType
    // What a viewer shows before `pending_` is drawn, and the screen waiting for its
    // length to be known (the first frame after it that differs).
    picture::ScreenImage shown_;
    picture::ScreenImage pending_;
    bool shown_any_ = false;
    int64_t frames_ = 0;
    int64_t pending_first_ = 0;
};

}  // namespace record

#pragma once
// The VGA's text-mode frame clock: 25.175 MHz dots, 800 x 449 dots a frame (70.086 Hz).
// Frame numbers come from the machine's clock, so a live window and a recording agree
// on which frames show the cursor and the blinking characters. Beside it the recording's
// own frame clock, which the recorder and the web page's last frame share.

#include <cstdint>

namespace picture {

inline constexpr int64_t kVgaDotClockHz = 25'175'000;
inline constexpr int64_t kVgaDotsPerFrame = 800 * 449;

// Number of the frame being displayed at time_us (frame 0 starts at 0).
constexpr int64_t VgaFrameAt(int64_t time_us) {
    return time_us * kVgaDotClockHz / (kVgaDotsPerFrame * 1'000'000);
}

// First microsecond of frame number `frame`.
constexpr int64_t VgaFrameStartUs(int64_t frame) {
    const int64_t numerator = frame * kVgaDotsPerFrame * 1'000'000;
    return (numerator + kVgaDotClockHz - 1) / kVgaDotClockHz;
}

// The VGA's frame counter drives both blinks: the cursor is on for 16 frames and off for
// 16, and blinking characters cycle every 32 frames, shown in the first half.
struct BlinkPhases {
    bool cursor_on = true;
    bool characters_on = true;
    bool operator==(const BlinkPhases&) const = default;
};

constexpr BlinkPhases BlinkPhasesAt(int64_t frame) {
    const bool first_half = (frame / 16) % 2 == 0;
    return {first_half, first_half};
}

// A recording's frames fall at k / fps seconds, 70 a second unless asked otherwise.
inline constexpr int kDefaultRecordFps = 70;

// First microsecond at or after k / fps seconds.
constexpr int64_t RecordFrameTimeUs(int64_t frame, int fps) {
    return (frame * 1'000'000 + fps - 1) / fps;
}

}  // namespace picture

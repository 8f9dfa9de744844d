#pragma once
// Something that takes the recorded frames in order and makes one output of them.

#include <cstdint>

#include "picture/screen_image.h"

namespace record {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // Frame `number` (0, 1, 2, ...), `changed` unless it shows what the one before showed;
    // throws RecordError when the output cannot go on.
    virtual void write_frame(int64_t number, const picture::ScreenImage& image, bool changed) = 0;
    // After the last frame: complete the output under its final name; throws RecordError.
    virtual void finish() = 0;
};

}  // namespace record

#pragma once
// --video FILE.gif: the frames as an animated GIF made here (record/video/gif_encoder.h), every
// frame's colours exact, sampled at the GIF's own rate of at most 50 frames a second.

#include <cstdint>
#include <string>
#include <vector>

#include "process/staged_output.h"
#include "record/frame_sink.h"
#include "record/video/gif_encoder.h"

namespace record {

class GifFileSink final : public FrameSink {
  public:
    GifFileSink(const std::string& path, int fps);  // throws RecordError
    void write_frame(int64_t number, const picture::ScreenImage& image, bool changed) override;
    void finish() override;

  private:
    void flush();

    process::StagedOutput output_;
    std::vector<uint8_t> bytes_;  // what the encoder made since the last frame
    GifEncoder encoder_;
};

}  // namespace record

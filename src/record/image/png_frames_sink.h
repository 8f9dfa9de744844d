#pragma once
// --frames DIR: one PNG per frame, DIR/frame_000000.png on, filled under a temporary
// name and renamed to DIR once the last frame is in; a DIR of frames alone (an earlier
// run's) is replaced whole.

#include <string>
#include <vector>

#include "process/staged_output.h"
#include "record/frame_sink.h"
#include "record/image/square_scaler.h"

namespace record {

std::string FrameFileName(int64_t number);  // "frame_000042.png"
bool IsFrameFileName(const std::string& name);

class PngFramesSink final : public FrameSink {
  public:
    // `square`: 1440x1080 frames with square pixels instead of 720x400 shown 4:3.
    explicit PngFramesSink(std::string directory, bool square = false);  // throws RecordError
    void write_frame(int64_t number, const picture::ScreenImage& image, bool changed) override;
    void finish() override;

  private:
    process::StagedDirectory directory_;
    bool square_;
    SquareScaler scaler_;
    std::vector<uint8_t> rgb_;
    // Most frames repeat the one before: its bytes are written again, not re-encoded.
    std::vector<uint8_t> last_png_;
};

}  // namespace record

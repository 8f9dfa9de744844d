#pragma once
// --video FILE.apng: the frames as an animated PNG at exactly the frame rate asked,
// played once. Browsers ignore a PNG's pixel shape, so the picture is made 4:3 in whole
// square pixels: 720x540 with the 400 rows repeated by nearest neighbour (each once or
// twice, as for a GIF), or 1440x1080 scaled sharply with --square.

#include <cstdio>
#include <string>
#include <vector>

#include "process/staged_output.h"
#include "record/frame_sink.h"
#include "record/image/square_scaler.h"
#include "record/video/apng_encoder.h"

namespace record {

inline constexpr int kApngHeightPx = 540;

// `image` as RGB24 at 720 x height_px, row y showing screen row y * 400 / height_px.
void ToRowRepeatedRgb(const picture::ScreenImage& image, int height_px, std::vector<uint8_t>& rgb);

class ApngFileSink final : public FrameSink {
  public:
    ApngFileSink(const std::string& path, int fps, bool square);  // throws RecordError
    ~ApngFileSink() override;
    void write_frame(int64_t number, const picture::ScreenImage& image, bool changed) override;
    void finish() override;

  private:
    void put(const std::vector<uint8_t>& bytes);

    bool square_;
    process::StagedOutput output_;
    std::FILE* file_ = nullptr;
    ApngEncoder encoder_;
    SquareScaler scaler_;
    std::vector<uint8_t> rgb_;
};

}  // namespace record

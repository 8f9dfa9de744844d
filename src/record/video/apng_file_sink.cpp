/*
 * Streams each screen into an open file as one APNG frame and patches the header at the end. The
 * constructor writes a header counting zero frames, write_frame converts a screen and hands it to
 * the encoder, and finish overwrites the count before it commits the output. Bytes pass through
 * put, where a short write throws.
 */
#include "record/video/apng_file_sink.h"

#include "record/record_error.h"

namespace record {

namespace {

ApngLayout LayoutFor(int fps, bool square) {
    ApngLayout layout;
    layout.width_px = square ? kSquareWidthPx : picture::kScreenWidthPx;
    layout.height_px = square ? kSquareHeightPx : kApngHeightPx;
    layout.fps = fps;
    return layout;
}

}  // namespace

void ToRowRepeatedRgb(const picture::ScreenImage& image, int height_px, std::vector<uint8_t>& rgb) {
    rgb.resize(size_t(picture::kScreenWidthPx) * height_px * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < height_px; ++y) {
        // With 540 output rows, rows 0 and 1 show screen row 0, row 2 shows row 1 (800 / 540) and
        // row 3 shows row 2.
        const int source_y = y * picture::kScreenHeightPx / height_px;
        for (int x = 0; x < picture::kScreenWidthPx; ++x) {
            const pc::Rgb8 c = image.rgb_at(x, source_y);
            *out++ = c.red;
            *out++ = c.green;
            *out++ = c.blue;
        }
    }
}

ApngFileSink::ApngFileSink(const std::string& path, int fps, bool square)
    : square_(square),
      output_(path, process::StagedOutput::Content::kWholeFile),
      encoder_(LayoutFor(fps, square)) {
    file_ = std::fopen(output_.file_path().c_str(), "wb");
    if (!file_) process::ThrowSystemError("cannot write " + path);
    // The frame count is written into acTL once it is known.
    put(encoder_.start(0));
}

ApngFileSink::~ApngFileSink() {
    if (file_) std::fclose(file_);
}

void ApngFileSink::put(const std::vector<uint8_t>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        process::ThrowSystemError("cannot write " + output_.name());
}

void ApngFileSink::write_frame(int64_t, const picture::ScreenImage& image, bool changed) {
    // rgb_ keeps the last converted picture, so an unchanged screen skips the conversion but is
    // still encoded as a frame.
    if (rgb_.empty() || changed) {
        if (square_) {
            scaler_.scale(image, rgb_);
        } else {
            ToRowRepeatedRgb(image, kApngHeightPx, rgb_);
        }
    }
    put(encoder_.frame(rgb_.data()));
}

void ApngFileSink::finish() {
    put(encoder_.end());
    if (std::fseek(file_, static_cast<long>(ApngEncoder::kActlOffset), SEEK_SET) != 0)
        process::ThrowSystemError("cannot write " + output_.name());
    // An acTL chunk has a fixed length, so this one covers the placeholder exactly.
    put(encoder_.actl_chunk(encoder_.frames()));
    const int closed = std::fclose(file_);
    // Cleared before the throw below, so the destructor cannot close the stream again.
    file_ = nullptr;
    if (closed != 0) process::ThrowSystemError("cannot write " + output_.name());
    output_.commit();
}

}  // namespace record

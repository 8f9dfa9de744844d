/*
 * Turns frames into numbered PNG files in a staged directory that finish() commits. The bytes of
 * the last encoded picture are kept, so an unchanged frame costs a file write but no encoding.
 */
#include "record/png_frames_sink.h"

#include <cerrno>
#include <cstdio>

#include "record/png_encoder.h"
#include "record/record_error.h"

namespace frontend {

std::string FrameFileName(int64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
    return name;
}

PngFramesSink::PngFramesSink(std::string directory, bool square)
    : directory_(std::move(directory)), square_(square) {}

void PngFramesSink::write_frame(int64_t number, const ScreenImage& image, bool changed) {
    // The empty test makes the first frame encode even if it comes marked as unchanged.
    if (last_png_.empty() || changed) {
        if (square_) {
            scaler_.scale(image, rgb_);
            last_png_ = EncodeRgbPng(rgb_.data(), kSquareWidthPx, kSquareHeightPx);
        } else {
            last_png_ = EncodePng(image);
        }
    }
    const std::string path = directory_.temp_path() + "/" + FrameFileName(number);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) ThrowSystemError("cannot write frames to " + directory_.final_path());
    const bool written =
        std::fwrite(last_png_.data(), 1, last_png_.size(), file) == last_png_.size();
    const int write_errno = errno;
    // fclose runs in either case, and its failure counts too, since buffered bytes may reach the
    // disk only then. After a short write the earlier errno is the one reported.
    if (std::fclose(file) != 0 || !written) {
        if (!written) errno = write_errno;
        ThrowSystemError("cannot write frames to " + directory_.final_path());
    }
}

void PngFramesSink::finish() {
    directory_.commit();
}

}  // namespace frontend

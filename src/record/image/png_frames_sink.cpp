/*
 * Writes each frame as a numbered PNG into a staged directory. write_frame() encodes only when the
 * picture changed or nothing is encoded yet, and otherwise writes the kept bytes again. The files
 * stand under the temporary path until finish() commits the directory.
 */
#include "record/image/png_frames_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "record/image/png_encoder.h"
#include "record/record_error.h"

namespace record {

std::string FrameFileName(int64_t number) {
    char name[32];
    // Six digits are the least, not the most: frame 1000000 gets seven, and IsFrameFileName
    // accepts it.
    std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(number));
    return name;
}

bool IsFrameFileName(const std::string& name) {
    constexpr std::string_view kPrefix = "frame_", kSuffix = ".png";
    constexpr size_t kMinDigits = 6;
    // At least 6 + 6 + 4 = 16 characters, so prefix and suffix cannot overlap.
    if (name.size() < kPrefix.size() + kMinDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return false;
    return std::all_of(name.begin() + kPrefix.size(), name.end() - kSuffix.size(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

PngFramesSink::PngFramesSink(std::string directory, bool square)
    : directory_(std::move(directory), IsFrameFileName), square_(square) {}

void PngFramesSink::write_frame(int64_t number, const picture::ScreenImage& image, bool changed) {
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
    if (!file) process::ThrowSystemError("cannot write frames to " + directory_.final_path());
    const bool written =
        std::fwrite(last_png_.data(), 1, last_png_.size(), file) == last_png_.size();
    // fclose may overwrite errno, so the reason for a short write is kept and put back before the
    // error is thrown.
    const int write_errno = errno;
    if (std::fclose(file) != 0 || !written) {
        if (!written) errno = write_errno;
        process::ThrowSystemError("cannot write frames to " + directory_.final_path());
    }
}

void PngFramesSink::finish() {
    directory_.commit();
}

}  // namespace record

#include "audio/wav_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace audio {

namespace {

constexpr int kHeaderBytes = 44;
constexpr int kBitsPerSample = 16;
// The data chunk's size field is 32 bits.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - kHeaderBytes;

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

std::array<uint8_t, kHeaderBytes> Header(int rate_hz, int channels, int64_t frames) {
    const uint32_t block_align = uint32_t(channels * kBitsPerSample / 8);
    const uint32_t data_bytes = uint32_t(frames * block_align);
    std::array<uint8_t, kHeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    PutLe(&header[4], 36 + data_bytes, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    PutLe(&header[16], 16, 4);
    PutLe(&header[20], 1, 2);  // PCM
    PutLe(&header[22], uint32_t(channels), 2);
    PutLe(&header[24], uint32_t(rate_hz), 4);
    PutLe(&header[28], uint32_t(rate_hz) * block_align, 4);
    PutLe(&header[32], block_align, 2);
    PutLe(&header[34], kBitsPerSample, 2);
    std::memcpy(&header[36], "data", 4);
    PutLe(&header[40], data_bytes, 4);
    return header;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int rate_hz, int channels)
    : output_(path, process::StagedOutput::Content::kWholeFile),
      rate_hz_(rate_hz),
      channels_(channels) {
    const auto header = Header(rate_hz_, channels_, 0);
    output_.write(header.data(), header.size());
}

void WavWriter::append(const int16_t* samples, int64_t frames) {
    if (too_long_ || frames <= 0) return;
    const int64_t count = frames * channels_;
    if ((frames_ + frames) * channels_ * 2 > kMaxDataBytes) {
        too_long_ = true;
        return;
    }
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (int64_t i = 0; i < count; ++i) PutLe(&bytes[size_t(i) * 2], uint16_t(samples[i]), 2);
    output_.write(bytes.data(), bytes.size());
    frames_ += frames;
}

void WavWriter::commit() {
    const auto fail = [&](int error_number) {
        output_.discard();
        throw process::OutputError("cannot write " + output_.name() + ": " +
                                   std::strerror(error_number));
    };
    if (too_long_) fail(EFBIG);
    const auto header = Header(rate_hz_, channels_, frames_);
    if (!output_.failed() &&
        pwrite(output_.fd(), header.data(), header.size(), 0) != ssize_t(header.size()))
        fail(errno);
    output_.commit();
}

}  // namespace audio

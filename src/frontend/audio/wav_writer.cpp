/*
 * Writes 16-bit samples to a WAV file that appears under its own name only when complete. Open()
 * starts a temporary file with a header for no frames, Append() adds samples and counts frames,
 * and Commit() puts the real sizes in the header and renames the file. The first write failure is
 * remembered and reported by Commit(); a file not committed is removed.
 */
#include "frontend/audio/wav_writer.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace frontend {

namespace {

constexpr int kHeaderBytes = 44;
constexpr int kBitsPerSample = 16;
// The data chunk's size field is 32 bits.
constexpr int64_t kMaxDataBytes = 0xFFFFFFFFll - kHeaderBytes;

// Writes the low byte first whatever the machine's own order: 44100 (0xAC44) in two bytes becomes
// 44 AC.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

std::array<uint8_t, kHeaderBytes> Header(int rate_hz, int channels, int64_t frames) {
    const uint32_t block_align = uint32_t(channels * kBitsPerSample / 8);
    const uint32_t data_bytes = uint32_t(frames * block_align);
    std::array<uint8_t, kHeaderBytes> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes, so it is the 44-byte header less 8, plus the
    // data.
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

WavWriter::~WavWriter() {
    Discard();
}

bool WavWriter::Open(const std::string& path, int rate_hz, int channels, std::string& error) {
    Discard();
    path_ = path;
    // Beside the target, so that the rename in Commit() stays in one directory.
    temp_path_ = path + ".partial-" + std::to_string(::getpid());
    rate_hz_ = rate_hz;
    channels_ = channels;
    frames_ = 0;
    failed_ = false;
    file_ = std::fopen(temp_path_.c_str(), "wb");
    if (!file_) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const auto header = Header(rate_hz_, channels_, 0);
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) Fail(errno);
    return true;
}

void WavWriter::Append(const int16_t* samples, int64_t frames) {
    if (!file_ || failed_ || frames <= 0) return;
    const int64_t count = frames * channels_;
    // Checked before anything is written, and the whole call is refused, not cut. In stereo, at 4
    // bytes a frame, the limit is 1,073,741,812 frames.
    if ((frames_ + frames) * channels_ * 2 > kMaxDataBytes) {
        Fail(EFBIG);
        return;
    }
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (int64_t i = 0; i < count; ++i) PutLe(&bytes[size_t(i) * 2], uint16_t(samples[i]), 2);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
    frames_ += frames;
}

bool WavWriter::Commit(std::string& error) {
    if (!file_) {
        error = "no file open";
        return false;
    }
    const auto header = Header(rate_hz_, channels_, frames_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header.data(), 1, header.size(), file_) != header.size())
        Fail(errno);
    // Buffered data may fail to reach the file only here, so the result counts and the rename
    // waits for it.
    if (std::fclose(file_) != 0) Fail(errno);
    file_ = nullptr;
    if (failed_) {
        error = "writing " + path_ + " failed: " + std::strerror(failed_errno_);
        std::remove(temp_path_.c_str());
        return false;
    }
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
        error = "cannot create " + path_ + ": " + std::strerror(errno);
        std::remove(temp_path_.c_str());
        return false;
    }
    return true;
}

// Keeps the first error, as later ones may be its consequences. An error number of 0 would read as
// success in the message, so it becomes EIO.
void WavWriter::Fail(int error_number) {
    if (failed_) return;
    failed_ = true;
    failed_errno_ = error_number != 0 ? error_number : EIO;
}

void WavWriter::Discard() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temp_path_.c_str());
}

}  // namespace frontend

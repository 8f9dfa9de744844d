#pragma once
// A 16-bit PCM WAV file written as a stream and made visible only when complete: the
// samples go to a temporary file beside the target, which is renamed over the target
// once the header is final. A failed or abandoned write leaves nothing under the name.

#include <cstdint>
#include <cstdio>
#include <string>

namespace frontend {

class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Starts the file; false with `error` set when it cannot be made.
    bool Open(const std::string& path, int rate_hz, int channels, std::string& error);
    // Interleaved frames of `channels` samples each.
    void Append(const int16_t* samples, int64_t frames);
    // Writes the header, closes, and moves the file to its name; false with `error` set
    // (and nothing left behind) when any of it failed.
    bool Commit(std::string& error);

    int64_t frames_written() const { return frames_; }

  private:
    void Discard();
    void Fail(int error_number);

    std::string path_;
    std::string temp_path_;
    std::FILE* file_ = nullptr;
    int rate_hz_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
    int failed_errno_ = 0;
};

}  // namespace frontend

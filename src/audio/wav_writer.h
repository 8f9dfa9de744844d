#pragma once
// A 16-bit PCM WAV file written as a stream and made visible only when complete, by the
// rule of every output (process/staged_output.h): its header is final only at
// the end, so a device or pipe gets the whole file then. A failed or abandoned write
// leaves nothing under the name. Failures are OutputErrors, as every output's.

#include <cstdint>
#include <string>

#include "process/staged_output.h"

namespace audio {

class WavWriter {
  public:
    // Starts the file; throws OutputError (the path and the reason) when it cannot be made.
    WavWriter(const std::string& path, int rate_hz, int channels);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved frames of `channels` samples each.
    void append(const int16_t* samples, int64_t frames);
    // Writes the header, closes, and moves the file to its name; throws OutputError (and
    // leaves nothing behind) when any of it failed.
    void commit();
    // A write failed (or the file grew past what a WAV can hold); commit() says why.
    bool failed() const { return too_long_ || output_.failed(); }

    int64_t frames_written() const { return frames_; }

  private:
    process::StagedOutput output_;
    int rate_hz_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    bool too_long_ = false;
};

}  // namespace audio

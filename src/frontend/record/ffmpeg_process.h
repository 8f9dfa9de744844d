#pragma once
// One run of the ffmpeg program: arguments in, raw bytes fed to its standard input, its
// messages kept for the report when it fails. Writing never raises SIGPIPE.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace frontend {

class FfmpegProcess {
  public:
    // Starts `ffmpeg` (looked up on PATH) with `args`; throws RecordError when it cannot.
    explicit FfmpegProcess(const std::vector<std::string>& args);
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;

    // Throws RecordError when ffmpeg stopped reading (it failed or ended early).
    void write(const void* data, size_t size);
    // Ends its input and waits; throws RecordError unless it ended with status 0.
    void finish();

  private:
    [[noreturn]] void fail(const std::string& what);
    int wait_for_exit();
    std::string last_message() const;

    pid_t pid_ = -1;
    int input_fd_ = -1;
    int messages_fd_ = -1;
};

// Runs ffmpeg to the end with no input; throws RecordError unless it succeeded.
void RunFfmpeg(const std::vector<std::string>& args);

}  // namespace frontend

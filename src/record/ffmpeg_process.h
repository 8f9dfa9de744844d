#pragma once
// One run of the ffmpeg program: arguments in, a pipe to its standard input (fed by
// FfmpegFeed), its messages kept for the report when it fails.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "process/exit_cleanup.h"

namespace frontend {

class FfmpegProcess {
  public:
    // Starts `ffmpeg` (looked up on PATH) with `args`; throws RecordError when it cannot.
    explicit FfmpegProcess(const std::vector<std::string>& args);
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;

    // Ends its input and waits; throws RecordError unless it ended with status 0.
    void finish();

    // For a feeding thread, which writes with SIGPIPE blocked and never closes it.
    int input_fd() const { return input_fd_; }
    // After writing to input_fd() failed: throws RecordError with ffmpeg's last words.
    [[noreturn]] void report_stopped_early() { fail("ffmpeg stopped early"); }
    // Asks ffmpeg to stop now (a write blocked on its input then fails).
    void terminate();

  private:
    [[noreturn]] void fail(const std::string& what);
    int wait_for_exit();
    std::string last_message() const;

    pid_t pid_ = -1;
    ExitCleanup cleanup_;  // a signal that ends us ends ffmpeg too
    int input_fd_ = -1;
    int messages_fd_ = -1;
};

// Runs ffmpeg to the end with no input; throws RecordError unless it succeeded.
void RunFfmpeg(const std::vector<std::string>& args);

}  // namespace frontend

#pragma once
// One run of the ffmpeg program: arguments in, a pipe to its standard input (fed by
// FfmpegFeed), its messages kept for the report when it fails.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "process/exit_cleanup.h"

namespace record {

// True once a signal asked the program to end: a wait for ffmpeg then ends it and throws
// RecordError("interrupted") instead of waiting on.
using InterruptCheck = std::function<bool()>;

class FfmpegProcess {
  public:
    // Starts `ffmpeg` (looked up on PATH) with `args`; throws RecordError when it cannot.
    explicit FfmpegProcess(const std::vector<std::string>& args, InterruptCheck interrupted = {});
    ~FfmpegProcess();
    FfmpegProcess(const FfmpegProcess&) = delete;
    FfmpegProcess& operator=(const FfmpegProcess&) = delete;

    // Ends its input and waits; throws RecordError unless it ended with status 0.
    void finish();
    bool interrupted() const { return interrupted_ && interrupted_(); }
    // Throws RecordError("interrupted"), ffmpeg ended, once the check says so.
    void check_interrupted();

    // For a feeding thread, which writes with SIGPIPE blocked and never closes it.
    int input_fd() const { return input_fd_; }
    // After writing to input_fd() failed: throws RecordError with ffmpeg's last words.
    [[noreturn]] void report_stopped_early() { fail("ffmpeg stopped early"); }
    // Asks ffmpeg to stop now (a write blocked on its input then fails).
    void terminate();

  private:
    [[noreturn]] void fail(const std::string& what);
    int wait_for_exit();
    int wait_interruptibly();  // throws RecordError("interrupted")
    std::string last_message() const;

    pid_t pid_ = -1;
    process::ExitCleanup cleanup_;  // a signal that ends us ends ffmpeg too
    int input_fd_ = -1;
    int messages_fd_ = -1;
    InterruptCheck interrupted_;
};

// Runs ffmpeg to the end with no input; throws RecordError unless it succeeded.
void RunFfmpeg(const std::vector<std::string>& args, InterruptCheck interrupted = {});

}  // namespace record

#pragma once
// Feeds an ffmpeg run from a thread of its own through a bounded queue, so the show goes
// on while ffmpeg is busy encoding; the show waits only once `max_queued_bytes` are
// waiting to be sent.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/ffmpeg_process.h"

namespace frontend {

class FfmpegFeed {
  public:
    // Throws RecordError; `interrupted`: see FfmpegProcess.
    FfmpegFeed(const std::vector<std::string>& args, size_t max_queued_bytes,
               InterruptCheck interrupted = {});
    // Unfinished: whatever is still queued is dropped and ffmpeg is ended.
    ~FfmpegFeed();
    FfmpegFeed(const FfmpegFeed&) = delete;
    FfmpegFeed& operator=(const FfmpegFeed&) = delete;

    // Copies the bytes into the queue; throws RecordError once ffmpeg stopped reading.
    void write(const void* data, size_t size);
    // The same without the copy: the buffer itself is queued.
    void write(std::vector<uint8_t> bytes);
    // A buffer of `size` bytes to fill and write, one already sent where one is spare: big
    // pictures are not allocated and faulted in afresh each time.
    std::vector<uint8_t> buffer(size_t size);
    // Sends the rest, ends ffmpeg's input and waits for it; throws RecordError (also when
    // interrupted meanwhile).
    void finish();

  private:
    void send_queued();
    void stop_thread();

    FfmpegProcess process_;
    size_t max_queued_bytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    std::vector<std::vector<uint8_t>> spares_;
    size_t queued_bytes_ = 0;
    bool closing_ = false;
    bool broken_ = false;
    std::thread thread_;
};

}  // namespace frontend

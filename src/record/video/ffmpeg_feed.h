#pragma once
// Feeds an ffmpeg run from a thread of its own through a bounded queue, so the show goes
// on while ffmpeg is busy encoding; the show waits only once `max_queued_bytes` are
// waiting to be sent. Big buffers (pictures) go into the pipe by reference, not copied
// (vmsplice): each is kept untouched until ffmpeg must have read it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "record/video/ffmpeg_process.h"

namespace record {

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
    // A buffer of `size` bytes to fill and write, one already read by ffmpeg where one is
    // spare: big pictures are not allocated and faulted in afresh each time.
    std::vector<uint8_t> buffer(size_t size);
    // Sends the rest, ends ffmpeg's input and waits for it; throws RecordError (also when
    // interrupted meanwhile).
    void finish();

  private:
    // A buffer in the pipe by reference, and the count of bytes sent once it was in.
    struct InPipe {
        std::vector<uint8_t> bytes;
        uint64_t sent_until;
    };

    void send_queued();
    bool send(std::vector<uint8_t> chunk);
    void keep_for_reuse(std::vector<uint8_t> chunk);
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
    // The feeding thread's own: what it sent and what ffmpeg may still be reading.
    size_t pipe_bytes_;
    bool splicing_;
    uint64_t bytes_sent_ = 0;
    std::deque<InPipe> in_pipe_;
    std::thread thread_;
};

}  // namespace record

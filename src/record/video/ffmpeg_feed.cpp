#include "record/video/ffmpeg_feed.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "process/exit_cleanup.h"
#include "process/write_all.h"

namespace record {

namespace {

// How often the wait for the queue to drain looks whether a signal came.
constexpr auto kInterruptPoll = std::chrono::milliseconds(10);
// Buffers this big are pictures: spliced into the pipe, and kept for reuse once read.
constexpr size_t kBigBufferBytes = 64 << 10;
// Buffers ffmpeg has read, kept for reuse: a few, for one being filled as others wait.
constexpr size_t kMaxSpares = 4;
// The pipe's size in bytes (FfmpegProcess makes it deep), or 0 where it cannot be known.
size_t PipeBytes(int fd) {
    const int size = fcntl(fd, F_GETPIPE_SZ);
    return size > 0 ? size_t(size) : 0;
}

}  // namespace

FfmpegFeed::FfmpegFeed(const std::vector<std::string>& args, size_t max_queued_bytes,
                       InterruptCheck interrupted)
    : process_(args, std::move(interrupted)),
      max_queued_bytes_(max_queued_bytes),
      pipe_bytes_(PipeBytes(process_.input_fd())),
      splicing_(pipe_bytes_ > 0),
      thread_(process::StartWithSignalsHeld([this] { send_queued(); })) {}

FfmpegFeed::~FfmpegFeed() {
    stop_thread();
}

void FfmpegFeed::stop_thread() {
    if (!thread_.joinable()) return;
    {
        std::scoped_lock lock(mutex_);
        closing_ = true;
        queue_.clear();
        queued_bytes_ = 0;
    }
    changed_.notify_all();
    // A write blocked on a busy ffmpeg fails once it has gone.
    process_.terminate();
    thread_.join();
}

void FfmpegFeed::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    write(std::vector<uint8_t>(bytes, bytes + size));
}

void FfmpegFeed::write(std::vector<uint8_t> bytes) {
    const size_t size = bytes.size();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return broken_ || queue_.empty() || queued_bytes_ + size <= max_queued_bytes_;
    });
    if (broken_) {
        lock.unlock();
        process_.report_stopped_early();
    }
    queue_.push_back(std::move(bytes));
    queued_bytes_ += size;
    lock.unlock();
    changed_.notify_all();
}

std::vector<uint8_t> FfmpegFeed::buffer(size_t size) {
    std::vector<uint8_t> spare;
    {
        std::scoped_lock lock(mutex_);
        auto fits = std::find_if(spares_.begin(), spares_.end(),
                                 [&](const auto& bytes) { return bytes.capacity() >= size; });
        if (fits != spares_.end()) {
            spare = std::move(*fits);
            spares_.erase(fits);
        }
    }
    spare.resize(size);
    return spare;
}

void FfmpegFeed::finish() {
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
        while (
            !changed_.wait_for(lock, kInterruptPoll, [&] { return broken_ || queue_.empty(); })) {
            if (!process_.interrupted()) continue;
            lock.unlock();
            stop_thread();
            process_.check_interrupted();
        }
    }
    changed_.notify_all();
    thread_.join();
    if (broken_) process_.report_stopped_early();
    process_.finish();
}

void FfmpegFeed::send_queued() {
    // Every signal is held here: a write to an ffmpeg that died fails with EPIPE instead
    // of killing the program (the signal stays pending on this thread alone and goes with
    // it), and the process's signals go to the main thread.
    for (;;) {
        std::vector<uint8_t> chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            chunk = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= chunk.size();
        }
        changed_.notify_all();
        if (send(std::move(chunk))) continue;
        {
            std::scoped_lock lock(mutex_);
            broken_ = true;
            queue_.clear();
            queued_bytes_ = 0;
        }
        changed_.notify_all();
        return;
    }
}

// A big buffer is spliced: the pipe holds its pages, and ffmpeg's reads copy from them.
// A pipe holds at most pipe_bytes_ (each of its slots a page at most), so once that much
// more has gone in after a buffer, ffmpeg has read all of it and it may be refilled.
bool FfmpegFeed::send(std::vector<uint8_t> chunk) {
    const int fd = process_.input_fd();
    size_t done = 0;
    if (splicing_ && chunk.size() >= kBigBufferBytes) {
        while (done < chunk.size()) {
            iovec rest{chunk.data() + done, chunk.size() - done};
            const ssize_t spliced = vmsplice(fd, &rest, 1, 0);
            if (spliced > 0) {
                done += size_t(spliced);
            } else if (spliced == 0 || errno != EINTR) {
                // Where splicing is refused, copying still works (or says why not).
                splicing_ = false;
                break;
            }
        }
    }
    const bool spliced = done > 0;
    if (done < chunk.size() && process::WriteAll(fd, chunk.data() + done, chunk.size() - done) != 0)
        return false;
    bytes_sent_ += chunk.size();
    if (spliced) {
        in_pipe_.push_back({std::move(chunk), bytes_sent_});
    } else {
        keep_for_reuse(std::move(chunk));
    }
    while (!in_pipe_.empty() && bytes_sent_ - in_pipe_.front().sent_until >= pipe_bytes_) {
        keep_for_reuse(std::move(in_pipe_.front().bytes));
        in_pipe_.pop_front();
    }
    return true;
}

void FfmpegFeed::keep_for_reuse(std::vector<uint8_t> chunk) {
    std::scoped_lock lock(mutex_);
    if (chunk.capacity() >= kBigBufferBytes && spares_.size() < kMaxSpares)
        spares_.push_back(std::move(chunk));
}

}  // namespace record

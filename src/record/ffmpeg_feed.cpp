#include "record/ffmpeg_feed.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>

#include "process/exit_cleanup.h"
#include "process/write_all.h"

namespace frontend {

namespace {

// How often the wait for the queue to drain looks whether a signal came.
constexpr auto kInterruptPoll = std::chrono::milliseconds(10);
// Sent buffers kept for reuse, pictures only: a few, for one being filled as others wait.
constexpr size_t kMaxSpares = 4;
constexpr size_t kMinSpareBytes = 64 << 10;
// A pipe that holds whole pictures: ffmpeg and the feed wake each other a few times a
// picture, not dozens. A smaller one, where the system allows no more, only costs time.
constexpr int kPipeBytes = 1 << 20;

}  // namespace

FfmpegFeed::FfmpegFeed(const std::vector<std::string>& args, size_t max_queued_bytes,
                       InterruptCheck interrupted)
    : process_(args, std::move(interrupted)),
      max_queued_bytes_(max_queued_bytes),
      thread_(StartWithSignalsHeld([this] { send_queued(); })) {
    fcntl(process_.input_fd(), F_SETPIPE_SZ, kPipeBytes);
}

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
        const bool sent = WriteAll(process_.input_fd(), chunk.data(), chunk.size()) == 0;
        if (sent) {
            std::scoped_lock lock(mutex_);
            if (chunk.capacity() >= kMinSpareBytes && spares_.size() < kMaxSpares)
                spares_.push_back(std::move(chunk));
            continue;
        }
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

}  // namespace frontend

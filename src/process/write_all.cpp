/*
 * Both writers loop the same way: write, move the pointer past what the descriptor took, and go
 * round until nothing is left. WriteAll writes first and polls without a bound only after the
 * descriptor reports that it would block. WriteAllWithin polls before each write and looks at its
 * deadline between small pieces. Failures come back as the errno value itself, and a size of 0
 * succeeds without a write.
 */
#include "process/write_all.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace process {

namespace {

// What a pipe or a terminal that reports room takes without blocking.
constexpr size_t kBoundedPiece = 512;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Waits until `fd` takes bytes; false with errno set when it will not within `wait_ms`
// (negative: no bound).
bool WaitWritable(int fd, int wait_ms) {
    pollfd ready{fd, POLLOUT, 0};
    for (;;) {
        const int got = ::poll(&ready, 1, wait_ms);
        // An error or hang-up on the descriptor also ends the poll with a positive count; the
        // write that follows then reports the actual errno.
        if (got > 0) return true;
        if (got == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

}  // namespace

int WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<size_t>(written);
        } else if (written == 0) {
            return EIO;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitWritable(fd, -1)) return errno;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int WriteAllWithin(int fd, const void* data, size_t size, int timeout_ms) {
    const auto* bytes = static_cast<const char*>(data);
    const int64_t deadline_ms = NowMs() + timeout_ms;
    while (size > 0) {
        const int64_t left_ms = deadline_ms - NowMs();
        if (left_ms <= 0) return ETIMEDOUT;
        // What is left never exceeds `timeout_ms`, as the monotonic clock does not run backwards,
        // so the cast to int keeps the value.
        if (!WaitWritable(fd, static_cast<int>(left_ms))) return errno;
        // 1300 bytes go as 512, 512 and 276, with the deadline looked at before each.
        const ssize_t written = ::write(fd, bytes, std::min(size, kBoundedPiece));
        if (written > 0) {
            bytes += written;
            size -= static_cast<size_t>(written);
        } else if (written == 0) {
            return EIO;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
    }
    return 0;
}

}  // namespace process

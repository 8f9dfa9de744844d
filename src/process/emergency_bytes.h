#pragma once
// Bytes a signal handler sends to give a terminal back: set in the main flow, read from
// the handler (async-signal-safe: a fixed buffer and an atomic length).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "process/write_all.h"

namespace process {

template <size_t Capacity>
class EmergencyBytes {
  public:
    void set(std::string_view bytes) {
        // Length 0 first, so a handler never sees a half-written buffer as whole.
        length_.store(0);
        const size_t length = std::min(bytes.size(), Capacity);
        std::memcpy(bytes_.data(), bytes.data(), length);
        length_.store(length);
    }
    // From the handler: bounded, since a reader that stopped must not hold the way out.
    void write_within(int fd, int timeout_ms) const {
        if (const size_t length = length_.load(); length > 0)
            WriteAllWithin(fd, bytes_.data(), length, timeout_ms);
    }

  private:
    std::array<char, Capacity> bytes_{};
    std::atomic<size_t> length_{0};
};

}  // namespace process

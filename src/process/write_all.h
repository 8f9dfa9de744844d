#pragma once
// The one way the programs hand bytes to a descriptor: every byte or the reason why not.
// A write interrupted by a signal is retried, one that takes nothing is a failure (EIO),
// and a non-blocking descriptor is waited on. Both functions are async-signal-safe, so a
// signal handler giving the terminal back uses them too.

#include <cstddef>

namespace process {

// 0 once all `size` bytes are written, else the errno of the failure.
int WriteAll(int fd, const void* data, size_t size);

// The same, for a way out that must not hang on a reader that stopped reading: gives up
// with ETIMEDOUT once `timeout_ms` have passed without the bytes all going. Writes in
// pieces a ready descriptor takes without blocking.
int WriteAllWithin(int fd, const void* data, size_t size, int timeout_ms);

}  // namespace process

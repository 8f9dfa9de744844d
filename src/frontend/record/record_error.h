#pragma once
// A recording output that cannot be finished: one line for the user, with the path.

#include <stdexcept>
#include <string>

namespace frontend {

struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "what: strerror(errno)" for the last failed system call.
[[noreturn]] void ThrowSystemError(const std::string& what);

}  // namespace frontend

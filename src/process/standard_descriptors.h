#pragma once
// Descriptors 0, 1 and 2 that the caller left closed (`2>&-`) are opened on /dev/null
// before anything else opens a file: otherwise the next file, socket or pipe takes the
// number, and a message meant for stderr lands in it (a sound library's socket, say).
// The stand-in is close-on-exec, which is also its mark: a descriptor inherited through
// exec never is, and a program this one starts sees the descriptor closed, as left.

namespace process {

void OpenMissingStandardDescriptors();

// Whether `fd` (0, 1 or 2) is a stand-in for one the caller left closed: an output named
// by it ("-", /dev/stdout) has nowhere to go.
bool ClosedAtStart(int fd);

}  // namespace process

#pragma once
// Descriptors 0, 1 and 2 that the caller left closed (`2>&-`) are opened on /dev/null
// before anything else opens a file: otherwise the next file, socket or pipe takes the
// number, and a message meant for stderr lands in it (a sound library's socket, say).

namespace frontend {

void OpenMissingStandardDescriptors();

}  // namespace frontend

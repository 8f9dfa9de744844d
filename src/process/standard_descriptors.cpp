#include "process/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace process {

void OpenMissingStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is `fd` itself, the ones below being open by now.
        const int opened =
            ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (opened >= 0 && opened != fd) {
            ::dup3(opened, fd, O_CLOEXEC);
            ::close(opened);
        }
    }
}

bool ClosedAtStart(int fd) {
    if (fd < STDIN_FILENO || fd > STDERR_FILENO) return false;
    const int flags = ::fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC);
}

}  // namespace process

#include "process/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "process/staged_output.h"

namespace {

// In a child, as a program started with `<&- >&- 2>&-` (or only some of them closed):
// each closed one is /dev/null afterwards, readable for 0 and writable for 1 and 2, and
// an open one is left as it was.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullAndOpenOnesKept) {
    struct stat null_device {};
    ASSERT_EQ(::stat("/dev/null", &null_device), 0);
    for (const int closed_mask : {0b111, 0b100, 0b011}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Open ones that are no /dev/null, whatever the test runner gave.
            int pipe_fds[2];
            if (::pipe(pipe_fds) != 0) ::_exit(10);
            ::dup2(pipe_fds[0], STDIN_FILENO);
            ::dup2(pipe_fds[1], STDOUT_FILENO);
            ::dup2(pipe_fds[1], STDERR_FILENO);
            for (int fd = 0; fd < 3; ++fd)
                if (closed_mask & (1 << fd)) ::close(fd);
            process::OpenMissingStandardDescriptors();
            for (int fd = 0; fd < 3; ++fd) {
                struct stat status {};
                if (::fstat(fd, &status) != 0) ::_exit(20 + fd);
                const bool on_null =
                    S_ISCHR(status.st_mode) && status.st_rdev == null_device.st_rdev;
                if (on_null != bool(closed_mask & (1 << fd))) ::_exit(30 + fd);
                const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                if (on_null && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) ::_exit(40 + fd);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed " << closed_mask;
    }
}

// An output named by a descriptor that was closed at start has nowhere to go: it fails
// with cat's reason instead of writing to the stand-in. One the caller opened on
// /dev/null itself is written, as any other; and a program started from here sees the
// closed one closed.
TEST(StandardDescriptors, AnOutputNamedByOneClosedAtStartFailsAndAnOpenNullIsWritten) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto fails_as_closed = [](const std::string& name, const char* standard) {
            for (const auto content : {process::StagedOutput::Content::kStream,
                                       process::StagedOutput::Content::kWholeFile}) {
                try {
                    process::StagedOutput output(name, content);
                    return false;
                } catch (const process::OutputError& error) {
                    const std::string want =
                        (name == "-" ? std::string(standard)
                                     : "cannot write " + name + " (" + standard + ")") +
                        ": Bad file descriptor";
                    if (error.what() != want) return false;
                }
            }
            return true;
        };
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDWR);  // takes 1: the caller's own
        if (null_fd != STDOUT_FILENO) ::_exit(10);
        process::OpenMissingStandardDescriptors();  // 2
        if (process::ClosedAtStart(STDOUT_FILENO) || !process::ClosedAtStart(STDERR_FILENO))
            ::_exit(11);
        for (const char* name : {"-", "/dev/stdout", "/dev/fd/1"}) {
            try {
                process::WriteOutputFile(name, "x");
            } catch (const process::OutputError&) {
                ::_exit(12);
            }
        }
        for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"})
            if (!fails_as_closed(name, "standard error")) ::_exit(13);
        ::close(STDIN_FILENO);
        process::OpenMissingStandardDescriptors();
        if (!fails_as_closed("/dev/fd/0", "standard input")) ::_exit(14);
        // Through exec the stand-in goes: the shell there finds 2 closed.
        ::execl("/bin/sh", "sh", "-c", "test ! -e /dev/fd/2 || exit 15",
                static_cast<char*>(nullptr));
        ::_exit(16);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

#include "record/video/ffmpeg_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "record/record_error.h"

extern char** environ;

namespace record {

namespace {
constexpr int kPipeBytes = 1 << 20;
// How often a wait for ffmpeg looks whether a signal came.
constexpr long kInterruptPollNs = 10'000'000;
}  // namespace

FfmpegProcess::FfmpegProcess(const std::vector<std::string>& args, InterruptCheck interrupted)
    : interrupted_(std::move(interrupted)) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) process::ThrowSystemError("cannot start ffmpeg");
    // A deep pipe: a whole frame fits, so the feeder and ffmpeg meet less often.
    fcntl(pipe_fds[1], F_SETPIPE_SZ, kPipeBytes);
    try {
        messages_fd_ = process::OpenUnnamedTemporaryFile();
    } catch (const RecordError&) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        throw;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages_fd_, STDERR_FILENO);
    // This process ignores SIGPIPE to see its failed writes; ffmpeg gets the usual action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // No signal is handled between ffmpeg's start and its registration, so one that ends
    // this process ends ffmpeg too; ffmpeg starts with the mask this thread had.
    std::optional<process::SignalsHeld> held(std::in_place);
    posix_spawnattr_setsigmask(&attributes, &held->previous());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    static char program[] = "ffmpeg";
    argv.push_back(program);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int error = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, argv.data(), environ);
    if (error == 0) cleanup_ = process::ExitCleanup::child(pid_);
    held.reset();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_fds[0]);
    input_fd_ = pipe_fds[1];
    if (error != 0) {
        pid_ = -1;
        close(input_fd_);
        close(messages_fd_);
        input_fd_ = messages_fd_ = -1;
        if (error == ENOENT)
            throw RecordError("ffmpeg not found on PATH (install the Debian package ffmpeg)");
        errno = error;
        process::ThrowSystemError("cannot start ffmpeg");
    }
}

FfmpegProcess::~FfmpegProcess() {
    if (input_fd_ >= 0) close(input_fd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_for_exit();
    }
    if (messages_fd_ >= 0) close(messages_fd_);
}

void FfmpegProcess::terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
}

void FfmpegProcess::finish() {
    close(input_fd_);
    input_fd_ = -1;
    const int status = wait_interruptibly();
    // At -loglevel error ffmpeg says only what went wrong, and some failures (a trailer
    // that did not fit on the disk) still end with status 0.
    if (status != 0 || !last_message().empty()) fail("ffmpeg failed");
}

void FfmpegProcess::fail(const std::string& what) {
    if (input_fd_ >= 0) {
        close(input_fd_);
        input_fd_ = -1;
    }
    if (pid_ > 0) wait_for_exit();
    const std::string message = last_message();
    throw RecordError(message.empty() ? what : what + ": " + message);
}

void FfmpegProcess::check_interrupted() {
    if (!interrupted()) return;
    if (input_fd_ >= 0) {
        close(input_fd_);
        input_fd_ = -1;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        wait_for_exit();
    }
    throw RecordError("interrupted");
}

namespace {
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
}  // namespace

int FfmpegProcess::wait_for_exit() {
    // Waited for but left unreaped until it is no longer the signal path's to kill, so its
    // number cannot go to another process in between.
    siginfo_t ended{};
    while (waitid(P_PID, pid_, &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    cleanup_.release();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return ExitCode(status);
}

int FfmpegProcess::wait_interruptibly() {
    if (!interrupted_) return wait_for_exit();
    // The signal handlers restart waitpid, so this wait looks now and then.
    for (;;) {
        // Looked at without reaping: wait_for_exit reaps it once the signal path lets go.
        siginfo_t ended{};
        const int got = waitid(P_PID, pid_, &ended, WEXITED | WNOHANG | WNOWAIT);
        if ((got == 0 && ended.si_pid == pid_) || (got < 0 && errno != EINTR))
            return wait_for_exit();
        check_interrupted();
        timespec pause{0, kInterruptPollNs};
        nanosleep(&pause, nullptr);
    }
}

// The last line ffmpeg printed, which names what went wrong.
std::string FfmpegProcess::last_message() const {
    std::string text;
    char buffer[4096];
    ssize_t got;
    lseek(messages_fd_, 0, SEEK_SET);
    while ((got = read(messages_fd_, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t line_start = text.find_last_of("\r\n");
    return line_start == std::string::npos ? text : text.substr(line_start + 1);
}

void RunFfmpeg(const std::vector<std::string>& args, InterruptCheck interrupted) {
    FfmpegProcess process(args, std::move(interrupted));
    process.finish();
}

}  // namespace record

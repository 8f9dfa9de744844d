/*
 * Asks the tmux around the program what its client's terminal can do, and looks for RGB in such a
 * comma-separated list. tmux runs as a child whose stdout is a pipe, read here until it ends or
 * the deadline passes. A failed pipe or spawn gives an empty string, not an error.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "terminal/terminfo_query.h"

extern char** environ;

namespace terminal {

bool FeaturesIncludeRgb(std::string_view features) {
    // Whole items are compared: "256,RGB,title" loses "256," and matches on the second pass, while
    // "RGBA" would not match.
    while (!features.empty()) {
        const size_t comma = features.find(',');
        if (features.substr(0, comma) == "RGB") return true;
        if (comma == std::string_view::npos) break;
        features.remove_prefix(comma + 1);
    }
    return false;
}

std::string TmuxClientFeatures(int timeout_ms) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy on stdout does not inherit close-on-exec, so it alone outlives the exec.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "tmux";
    char command[] = "display-message";
    char print[] = "-p";
    char format[] = "#{client_termfeatures}";
    char* argv[] = {program, command, print, format, nullptr};
    pid_t child = -1;
    const bool started = posix_spawnp(&child, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string output;
    // One deadline covers the whole answer: each poll gets only the time left, so output arriving
    // in pieces cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (started) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd ready{pipe_fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got <= 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_fds[0]);
    // Until waitpid reaps it the child keeps its pid, so the kill cannot reach another process.
    if (started) {
        // A tmux that does not answer in time is not waited for.
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

}  // namespace terminal

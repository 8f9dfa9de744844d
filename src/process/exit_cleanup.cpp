/*
 * Keeps a fixed table of files, directories and child processes that must not outlive the process,
 * and removes them on demand, even from a signal handler. An ExitCleanup object claims a slot and
 * frees it on release; run_now() walks the whole table. Atomic slot states stand in for locks, and
 * the cleaning uses system calls and stack buffers, with no heap.
 */
#include "process/exit_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace process {

namespace {

// Each output, its scratch files and its ffmpegs, for many snapshots; untouched slots
// cost no memory.
constexpr int kSlots = 256;
// A staged directory holds files; a little depth for anything a writer made in it.
constexpr int kMaxTreeDepth = 8;

// A slot goes from free through filling to ready; the exchange out of kReady decides whether
// release() or a cleaner gets it.
enum SlotState : int { kFree, kFilling, kReady, kCleaning };

struct Slot {
    std::atomic<int> state{kFree};
    ExitCleanup::Kind kind = ExitCleanup::Kind::kFile;
    pid_t pid = 0;
    char path[PATH_MAX] = {};
};
std::array<Slot, kSlots> g_slots;

// Must match the record layout the kernel writes for getdents64.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// rm -r without the C library's allocating directory reader.
void RemoveTreeAt(int parent_fd, const char* name, int depth) {
    if (unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return;
    // Each level holds a 4096-byte buffer on the stack, so the depth limit also bounds stack use.
    if (depth >= kMaxTreeDepth) return;
    // O_NOFOLLOW keeps the walk inside the tree: a symbolic link is unlinked above or skipped, not
    // entered.
    const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    alignas(LinuxDirent64) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            RemoveTreeAt(fd, entry->d_name, depth + 1);
        }
    }
    close(fd);
    unlinkat(parent_fd, name, AT_REMOVEDIR);
}

void Clean(Slot& slot, bool children_only) {
    int ready = kReady;
    // A slot still being filled is passed over, as its path may be incomplete. A cleaned slot
    // stays in kCleaning, so a second pass does not kill or unlink again.
    if (!slot.state.compare_exchange_strong(ready, kCleaning)) return;
    if (children_only && slot.kind != ExitCleanup::Kind::kChild) {
        slot.state.store(kReady);
        return;
    }
    switch (slot.kind) {
        case ExitCleanup::Kind::kChild:
            kill(slot.pid, SIGKILL);
            // Waits until the child is really gone, so that it cannot write once the files are
            // removed.
            while (waitpid(slot.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            break;
        case ExitCleanup::Kind::kFile:
            unlink(slot.path);
            break;
        case ExitCleanup::Kind::kDirectory:
            RemoveTreeAt(AT_FDCWD, slot.path, 0);
            break;
    }
}

}  // namespace

ExitCleanup::ExitCleanup(Kind kind, const std::string& path, pid_t pid) {
    // The path must fit with its terminating zero; a longer one is not registered, nor is anything
    // when every slot is taken.
    if (path.size() >= PATH_MAX) return;
    for (int i = 0; i < kSlots; ++i) {
        int free = kFree;
        if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
        Slot& slot = g_slots[i];
        slot.kind = kind;
        slot.pid = pid;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // Published last, so a handler that sees kReady finds kind, pid and path complete.
        slot.state.store(kReady);
        slot_ = i;
        return;
    }
}

ExitCleanup& ExitCleanup::operator=(ExitCleanup&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = other.slot_;
        other.slot_ = -1;
    }
    return *this;
}

void ExitCleanup::release() {
    if (slot_ < 0) return;
    int ready = kReady;
    // A slot a handler is cleaning stays taken: the process is ending anyway.
    g_slots[slot_].state.compare_exchange_strong(ready, kFree);
    slot_ = -1;
}

// Blocks signals for the calling thread; those that arrive meanwhile stay pending until the
// destructor restores the previous mask, which lets holders nest.
SignalsHeld::SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
}

SignalsHeld::~SignalsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void ExitCleanup::run_now() {
    // A handler may interrupt code that is about to read errno, so it is put back at the end.
    const int saved_errno = errno;
    // Children first: a writer still running could make its file again.
    for (Slot& slot : g_slots) Clean(slot, true);
    for (Slot& slot : g_slots) Clean(slot, false);
    errno = saved_errno;
}

}  // namespace process

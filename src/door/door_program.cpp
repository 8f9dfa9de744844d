/*
 * Runs the show for a bulletin board's caller from the command line to the exit code. The
 * arguments are parsed into options first; attaching then reads the drop file, picks and opens the
 * link to the caller, registers that link for restoring on a signal, and opens the presenter on
 * top of it. Finishing releases the presenter, waits for the caller where asked, and takes
 * everything down in the reverse order, because the presenter refers to the link and the signal
 * handling holds a pointer to it. Failures along the way come back as one line of text in an error
 * string.
 */
#include "door/door_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "door/song_chunks.h"
#include "terminal/terminal_caps.h"

namespace door {

namespace {

// The unnamed parameter is unused; it is there so that the function fits its place in the
// ProgramInfo below.
std::string DoorHelp(std::string_view) {
    return "Usage: velvet1-door DROPFILE\n"
           "       velvet1-door --telnet [DROPFILE]\n"
           "Shows the Velvet Circuits ad to a bulletin board's caller, with its song where\n"
           "the caller's terminal plays audio (SyncTERM), then returns to the board.\n"
           "\n"
           "  DROPFILE   the board's DOOR32.SYS, DOOR.SYS or BBSDEV.DRP (default: $BBSDEV_DRP)\n"
           "  --telnet   standard input/output is a raw telnet connection (inetd, systemd)\n"
           "  --raw-socket     the board's socket carries the caller's bytes, no telnet\n"
           "                   (found out for Synchronet, whose socket is such a relay)\n"
           "  --telnet-socket  the board's socket carries its telnet session (the default)\n"
           "  --hold SECONDS  keep the closing line until the caller presses a key, at most\n"
           "             SECONDS (default 0: back to the board at once)\n"
           "  --help     this text\n"
           "  --version  the version\n"
           "\n"
           "Exit status: 0 shown; 1 cannot start (drop file, handle, terminal; one line on\n"
           "standard error); 2 bad command line; 129 the caller hung up.\n";
}

// Whether two descriptors are one file: under a stdio door standard error is often the
// caller's own terminal.
// One file, or one terminal however it was opened (a pty's /dev/pts node or /dev/tty).
bool SameFile(int a, int b) {
    struct stat first {
    }, second{};
    // A descriptor that cannot be examined, a closed one for instance, counts as a different file.
    if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
    // Two character devices are compared by the device they stand for, not by their directory
    // entry, so two nodes for one device match even on different file systems.
    if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

const process::ProgramInfo kVelvet1DoorInfo = {"velvet1-door", DoorHelp, kDoorReportVariable,
                                               false};

// Options and the drop file may come in any order, and a repeated option overrides the earlier
// one. The first mistake ends the parse with its message in `error`.
std::optional<DoorOptions> ParseDoorArguments(std::span<const std::string> args,
                                              const char* bbsdev_drp, std::string& error) {
    DoorOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--telnet") {
            options.telnet = true;
        } else if (arg == "--raw-socket") {
            options.socket_protocol = LinkProtocol::kRaw;
        } else if (arg == "--telnet-socket") {
            options.socket_protocol = LinkProtocol::kTelnetSession;
        } else if (arg == "--hold") {
            // The increment consumes the number, so the loop does not take it for a drop file.
            // With --hold as the last argument the value stays empty and is refused below.
            const std::string value = i + 1 < args.size() ? args[++i] : "";
            int seconds = -1;
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The whole value must be the number: for "12x" the parse stops at the x, short of the
            // end, and is refused. "-5" parses but fails the range check. The upper limit also
            // keeps the later conversion to milliseconds, at most 3,600,000, well within an int.
            if (value.empty() || status != std::errc() || end != value.data() + value.size() ||
                seconds < 0 || seconds > 3600) {
                error = "--hold needs a number of seconds from 0 to 3600";
                return std::nullopt;
            }
            options.hold_s = seconds;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg + "";
            return std::nullopt;
        } else if (options.drop_file_path.empty()) {
            // An empty argument leaves the path empty, so before a drop file is named it has no
            // effect.
            options.drop_file_path = arg;
        } else {
            error = "one drop file only";
            return std::nullopt;
        }
    }
    // The environment only fills in for a path missing from the command line. It counts with
    // --telnet too, so a drop file named there is then loaded and must be readable.
    if (options.drop_file_path.empty() && bbsdev_drp && *bbsdev_drp)
        options.drop_file_path = bbsdev_drp;
    if (options.drop_file_path.empty() && !options.telnet) {
        error = "needs the board's drop file, or --telnet";
        return std::nullopt;
    }
    return options;
}

namespace {

// Opens `path` for reading without waiting (a FIFO opens at once); -1 with errno set.
int OpenWithoutWaiting(const std::string& path) {
    // O_NOCTTY keeps a terminal opened by mistake from becoming the door's controlling terminal.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// A board may write the file's name in the other letter case than the command line has
// it (SCFG asks for lower case), so both are tried where the name as given is not there.
int OpenDropFile(const std::string& path) {
    int fd = OpenWithoutWaiting(path);
    // Only a missing file leads to the other spellings; a refusal such as a permission error is
    // returned at once with its own errno.
    if (fd >= 0 || errno != ENOENT) return fd;
    const size_t slash = path.rfind('/');
    // Only the last path component changes case; the directories stay as given. For
    // node1/door32.sys the lower-case form equals the original and is skipped, and
    // node1/DOOR32.SYS is tried next.
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    for (const auto change : {::tolower, ::toupper}) {
        std::string other = path;
        for (size_t i = name_at; i < other.size(); ++i)
            other[i] = static_cast<char>(change(static_cast<unsigned char>(other[i])));
        if (other == path) continue;
        fd = OpenWithoutWaiting(other);
        if (fd >= 0) return fd;
    }
    // The caller turns errno into its message, and the attempts above may have changed it, so it
    // is set back to the reason for the name as given.
    errno = ENOENT;
    return -1;
}

// Gives the words that end the "cannot read the drop file" message when the path opened but is no
// regular file.
std::string KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a named pipe, not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

// Compares device numbers, since Linux gives the null device major 1, minor 3; the path it was
// opened by does not matter.
bool IsNullDevice(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == 1 &&
           minor(status.st_rdev) == 3;
}

}  // namespace

// The format comes from the file's name alone, so an unknown name is refused before anything is
// opened.
std::optional<DropFile> LoadDropFile(const std::string& path, std::string& error) {
    const std::optional<DropFileFormat> format = DropFileFormatForName(path);
    if (!format) {
        error = "cannot tell the drop file's format from its name " + path +
                " (DOOR32.SYS, DOOR.SYS or BBSDEV.DRP)";
        return std::nullopt;
    }
    const std::string cannot = "cannot read the drop file " + path + ": ";
    const int fd = OpenDropFile(path);
    if (fd < 0) {
        error = cannot + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    // The check is made on the open descriptor, not on the path, so the file checked is the very
    // one read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error =
            cannot + (S_ISREG(status.st_mode) ? std::strerror(errno) : KindOfFile(status.st_mode));
        ::close(fd);
        return std::nullopt;
    }
    // No drop file is longer than a few hundred bytes: a bigger one is not one.
    constexpr size_t kMaxBytes = 64 * 1024;
    // The extra byte tells a full buffer from an oversized file: 65,536 bytes are accepted, while
    // a longer file fills all 65,537 and is refused without reading the rest.
    std::string text(kMaxBytes + 1, '\0');
    size_t size = 0;
    // A read may return less than asked for, so the loop goes on until the end of the file or a
    // full buffer, and repeats a read that a signal interrupted.
    while (size < text.size()) {
        const ssize_t got = ::read(fd, text.data() + size, text.size() - size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // The message is built before the close, which could change errno.
            error = cannot + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    ::close(fd);
    text.resize(size);
    if (text.size() > kMaxBytes) {
        error = path + " is too large for a drop file";
        return std::nullopt;
    }
    std::optional<DropFile> drop = ParseDropFile(*format, text, error);
    if (!drop) error = path + ": " + error;
    return drop;
}

bool StandardIoAsSynchronetSetsIt() {
    struct stat error {};
    return IsNullDevice(STDIN_FILENO) && IsNullDevice(STDOUT_FILENO) &&
           ::fstat(STDERR_FILENO, &error) == 0 && S_ISFIFO(error.st_mode);
}

std::optional<int> DoorProgram::parse_arguments(std::span<const std::string> args,
                                                std::vector<std::string>& show_args) {
    std::string error;
    const std::optional<DoorOptions> options =
        ParseDoorArguments(args, std::getenv("BBSDEV_DRP"), error);
    // A returned value is the exit code to end with; null at the end of this function means the
    // run goes on.
    if (!options) return process::ReportUsageError(program(), error);
    options_ = *options;
    // This needs only the descriptors, so the name is already gone from messages that come before
    // the drop file is read. attach() clears it as well once the drop file shows Synchronet.
    if (StandardIoAsSynchronetSetsIt()) info_.name = "";
    const char* virtual_clock = std::getenv(kDoorVirtualClockVariable);
    // Only the exact value "1" turns the virtual clock on.
    virtual_clock_ = virtual_clock && std::string(virtual_clock) == "1";
    // None of the door's own arguments are passed on to the show.
    show_args.clear();
    return std::nullopt;
}

// False means no show, with the reason in `error`, which is left empty where the caller's screen
// already carries the line.
bool DoorProgram::attach(pc::Machine& machine, process::ProcessSignals& signals,
                         std::string& error) {
    DropFile drop;
    if (!options_.drop_file_path.empty()) {
        std::optional<DropFile> loaded = LoadDropFile(options_.drop_file_path, error);
        if (!loaded) return false;
        drop = *loaded;
    }
    const bool synchronet = WrittenBySynchronet(drop);
    if (synchronet) info_.name = "";  // Synchronet's log names the program itself
    // With --telnet the connection is on standard input and output whatever the drop file says, so
    // this check does not apply.
    if (drop.needs_caller_on_standard_io && !options_.telnet &&
        !CallerLink::standard_io_can_be_a_caller()) {
        error = drop.serial_port.empty()
                    ? "DOOR32.SYS names a telnet caller but no socket handle (line 2), and "
                      "standard input/output is no terminal or socket: give the door the "
                      "caller's socket or run it on the caller's terminal"
                    : "DOOR.SYS names the serial port " + drop.serial_port +
                          ", and standard input/output is no terminal or socket: run the "
                          "door on the caller's terminal or a socket";
        return false;
    }
    // --telnet wins even over a socket named in the drop file. For a socket, the sysop's option
    // comes before what is known of the board; a caller on standard input and output without
    // --telnet is served raw.
    if (options_.telnet) {
        link_ = CallerLink::open_standard_io(LinkProtocol::kTelnetServer, error);
    } else if (drop.link == CallerLinkKind::kSocket) {
        link_ = CallerLink::open_socket(
            drop.socket_handle, error,
            options_.socket_protocol.value_or(synchronet ? LinkProtocol::kRaw
                                                         : LinkProtocol::kTelnetSession));
    } else {
        link_ = CallerLink::open_standard_io(LinkProtocol::kRaw, error);
    }
    if (!link_) return false;
    // A signal that ends the door gives the board's terminal back as the door found it.
    signals_ = &signals;
    // Set before the presenter opens, as opening already changes the caller's screen. From here on
    // the pointer must be cleared before `link_` is destroyed, as the failure path below and
    // finish() both do.
    signals.set_restore(link_.get());
    // Notes go to the board's log, standard error, unless that is the caller's screen.
    const int caller_fd = drop.link == CallerLinkKind::kSocket && !options_.telnet
                              ? drop.socket_handle
                              : STDOUT_FILENO;
    const bool log_apart = !SameFile(STDERR_FILENO, caller_fd);
    std::string cache_refusal;
    // The directory is opened only to learn now whether it can be used, and closed again at once.
    // A refusal does not stop the show.
    if (const int cache = OpenSongCacheDirectory(SongCachePath(), cache_refusal); cache >= 0)
        ::close(cache);
    if (!cache_refusal.empty() && log_apart)
        process::ReportError(program(), cache_refusal + "; the song is rendered for each caller");
    DoorCaller caller;
    caller.drop = drop;
    caller.ask_utf8 = options_.telnet || drop.link != CallerLinkKind::kSocket;
    caller.reply_window_ms = terminal::kReplyWindowMs;
    caller.wait_for_caller = virtual_clock_;
    // Left unset, `note` also tells the failure path below that standard error is the caller's own
    // screen.
    if (log_apart)
        caller.note = [this](const std::string& line) { process::ReportError(program(), line); };
    presenter_ = DoorPresenter::open(machine, *link_, caller, error);
    if (!presenter_) {
        // A caller lost during opening gives the hang-up exit code instead of the one for a door
        // that cannot start.
        if (link_->lost()) attach_failed_exit_code_ = kDoorExitHungUp;
        // Standard error is the caller's screen, which the refusal's line is on already.
        if (!caller.note && !link_->lost()) error.clear();
        signals.set_restore(nullptr);
        link_.reset();
        return false;
    }
    // The run time's own messages go to the caller, on lines of their own.
    machine.exit().output.set_dos_sink([this](std::string_view bytes) {
        // The terminal is given back first, so that the text does not land in the show's picture.
        // Repeated messages are fine, since later releases do nothing.
        presenter_->release();
        std::string lines;
        for (const char c : bytes) {
            // A terminal needs a carriage return with each line feed, and one already there is not
            // doubled: "a\nb\r\n" becomes "a\r\nb\r\n". The look back covers only the bytes of one
            // call.
            if (c == '\n' && (lines.empty() || lines.back() != '\r')) lines += '\r';
            lines += c;
        }
        link_->write(lines);
    });
    return true;
}

// Needs a successful attach() before it, as `presenter_` is used unchecked, and can serve only
// once, as it destroys both presenter and link.
int DoorProgram::finish(int exit_code, int signal, std::string* report) {
    // What follows the show waits for the caller (the song played out, --hold): the
    // report's wall time leaves it out.
    const auto after_show = std::chrono::steady_clock::now();
    presenter_->release();
    // Only a clean run holds the closing line; after an error or a signal the board gets its
    // caller back without that wait.
    if (exit_code == 0 && signal == 0) presenter_->hold(options_.hold_s * 1000);
    if (link_) link_->drain(1000);
    held_us_ = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - after_show)
                   .count();
    // The order matters: the presenter holds a reference to the link, and the signal handling a
    // pointer to it, so both let go before the link is destroyed.
    presenter_.reset();
    if (signals_) signals_->set_restore(nullptr);
    link_.reset();
    if (report) {
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto cpu_micros = [](const timeval& t) {
            // Widening to 64 bits before the multiplication avoids overflow: 1 s and 250,000 µs
            // give 1,250,000. User and system time are summed in the report.
            return int64_t{t.tv_sec} * 1'000'000 + t.tv_usec;
        };
        *report += "pid " + std::to_string(::getpid()) + "\nexit " + std::to_string(exit_code) +
                   "\nheld_us " + std::to_string(held_us_) + "\ncpu_us " +
                   std::to_string(cpu_micros(usage.ru_utime) + cpu_micros(usage.ru_stime)) +
                   "\nmaxrss_kb " + std::to_string(usage.ru_maxrss) + "\n";
    }
    return exit_code;
}

}  // namespace door

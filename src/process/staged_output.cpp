#include "process/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "process/standard_descriptors.h"
#include "process/write_all.h"

namespace process {

namespace fs = std::filesystem;

void ThrowSystemError(const std::string& what) {
    throw OutputError(what + ": " + std::strerror(errno));
}

namespace {

// Links on the way to an output, as the kernel allows for one path.
constexpr int kMaxLinkHops = 40;
// What ".NAME.tmp-XXXXXX" adds to NAME: a long name is cut so that its hidden name fits.
constexpr size_t kHiddenNameExtra = 12;

std::string ParentOf(const std::string& path) {
    const std::string parent = fs::path(path).parent_path().string();
    return parent.empty() ? "." : parent;
}

std::string FileNameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// "frames/" names the directory "frames".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void RequireName(const std::string& path, const char* what) {
    const std::string name = FileNameOf(path);
    if (path.empty() || name.empty() || name == "." || name == "..")
        throw OutputError("\"" + path + "\" is not the name of a " + what);
}

[[noreturn]] void Fail(const std::string& what, int error_number) {
    throw OutputError(what + ": " + std::strerror(error_number));
}

// "DIR/.STEM.tmp-XXXXXX", ready for mkstemp or mkdtemp.
std::string HiddenTemplate(const std::string& directory, const std::string& stem) {
    std::string name(1, '.');  // appended: GCC 12 warns falsely (-Wrestrict) on "." + std::string
    name.append(stem, 0, NAME_MAX - kHiddenNameExtra).append(".tmp-XXXXXX");
    return (fs::path(directory) / name).string();
}

mode_t UsualMode(mode_t mode) {
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask;
}

// The descriptor a name stands for, as ffmpeg and the shell take them; -1 for any other.
int DescriptorNamed(std::string_view path) {
    if (path == "-" || path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        const std::string_view number = path.substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        return error == std::errc() && end == number.data() + number.size() ? fd : -1;
    }
    return -1;
}

const char* StandardDescriptorName(int fd) {
    switch (fd) {
        case STDIN_FILENO:
            return "standard input";
        case STDOUT_FILENO:
            return "standard output";
        default:
            return "standard error";
    }
}

// open()'s rule for links in shared directories (the kernel's protected_symlinks), kept
// whatever the kernel is set to: in a sticky world-writable directory a link is followed
// only when the caller or the directory's owner made it.
void RequireFollowable(const std::string& name, const std::string& link, int directory_fd,
                       const struct stat& link_status) {
    struct stat directory;
    if (fstat(directory_fd, &directory) != 0) return;
    const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & S_IWOTH);
    if (!shared || link_status.st_uid == geteuid() || link_status.st_uid == directory.st_uid)
        return;
    throw OutputError("cannot write " + name + ": Permission denied (" + link +
                      " is another user's link in a shared directory, which is not followed)");
}

struct Target {
    std::string path;     // links followed
    int descriptor = -1;  // the open descriptor it names, or -1
};

// A descriptor closed when it goes.
class OwnedFd {
  public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() { reset(-1); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// The path walked so far (directories, no links) and what is left of it, the next
// component last.
struct PathWalk {
    bool absolute = false;
    std::vector<std::string> walked;
    std::vector<std::string> left;

    void add_left(const std::string& path) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= path.size()) {
            const size_t slash = std::min(path.find('/', start), path.size());
            if (slash > start) parts.push_back(path.substr(start, slash - start));
            start = slash + 1;
        }
        left.insert(left.end(), parts.rbegin(), parts.rend());
    }
    // The walked path with `next` after it, and what is left when `with_left`.
    std::string text(const std::string& next = {}, bool with_left = true) const {
        std::string path = absolute ? "/" : "";
        const auto add = [&path](const std::string& part) {
            if (!path.empty() && path.back() != '/') path += '/';
            path += part;
        };
        for (const std::string& part : walked) add(part);
        if (!next.empty()) add(next);
        if (with_left)
            for (auto part = left.rbegin(); part != left.rend(); ++part) add(*part);
        return path.empty() ? "." : path;
    }
};

// Follows the links on the way to `name` one component at a time, as open() does, each
// under the rule above (the kernel's applies to every link of a path, not the last
// alone). The path returned names no link up to its last component, which may not exist;
// where a directory on the way cannot be walked, the rest is left as it is, for the
// call that uses it to name the reason.
Target ResolveTarget(const std::string& name) {
    if (const int fd = DescriptorNamed(name); fd >= 0) return {name, fd};
    PathWalk walk;
    walk.absolute = name.starts_with('/');
    walk.add_left(name);
    const auto open_start = [&walk] {
        return ::open(walk.absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    };
    OwnedFd directory(open_start());
    if (directory.get() < 0) return {name};
    int hops = 0;
    while (!walk.left.empty()) {
        const std::string part = walk.left.back();
        walk.left.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            const int parent = ::openat(directory.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (parent < 0) return {walk.text(part)};
            directory.reset(parent);
            if (!walk.walked.empty() && walk.walked.back() != "..") {
                walk.walked.pop_back();
            } else if (!walk.absolute) {
                walk.walked.push_back(part);
            }
            continue;
        }
        OwnedFd entry(::openat(directory.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (entry.get() < 0 || fstat(entry.get(), &status) != 0) return {walk.text(part)};
        if (S_ISLNK(status.st_mode)) {
            if (++hops > kMaxLinkHops) Fail("cannot follow the link " + name, ELOOP);
            RequireFollowable(name, walk.text(part, false), directory.get(), status);
            std::string link(PATH_MAX, '\0');
            const ssize_t length = readlinkat(entry.get(), "", link.data(), link.size());
            if (length <= 0) ThrowSystemError("cannot follow the link " + name);
            link.resize(static_cast<size_t>(length));
            if (link.front() == '/') {
                walk.absolute = true;
                walk.walked.clear();
                directory.reset(open_start());
                if (directory.get() < 0) ThrowSystemError("cannot follow the link " + name);
            }
            walk.add_left(link);
            // A link to "/dev/stdout" stands for that descriptor.
            const std::string path = walk.text();
            if (const int fd = DescriptorNamed(path); fd >= 0) return {path, fd};
            continue;
        }
        if (walk.left.empty()) return {walk.text(part)};
        walk.walked.push_back(part);
        directory.reset(entry.release());
    }
    return {walk.text()};
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies a finished scratch file into a device or pipe, in order.
bool CopyInto(int from_fd, int to_fd, int& error_number) {
    if (lseek(from_fd, 0, SEEK_SET) < 0) {
        error_number = errno;
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from_fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_number = errno;
            return false;
        }
        if (got == 0) return true;
        error_number = WriteAll(to_fd, buffer.data(), static_cast<size_t>(got));
        if (error_number != 0) return false;
    }
}

[[noreturn]] void FailInTemporaryDirectory(const std::string& directory) {
    const char* tmpdir = std::getenv("TMPDIR");
    Fail("cannot make a temporary file in " + directory + (tmpdir && *tmpdir ? " (TMPDIR)" : ""),
         errno);
}

// A scratch file in $TMPDIR, for what has no directory of its own to stage in.
int MakeTemporaryFile(std::string& path) {
    path = HiddenTemplate(TemporaryDirectory(), "velvet1-output");
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) FailInTemporaryDirectory(TemporaryDirectory());
    return fd;
}

}  // namespace

std::string TemporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

int OpenUnnamedTemporaryFile() {
    const std::string directory = TemporaryDirectory();
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, gone from its directory at once.
    std::string path;
    fd = MakeTemporaryFile(path);
    unlink(path.c_str());
    return fd;
}

std::string OutputIdentity(const std::string& path) {
    const Target target = ResolveTarget(WithoutTrailingSlashes(path));
    struct stat status;
    if (target.descriptor >= 0 ? fstat(target.descriptor, &status) == 0
                               : stat(target.path.c_str(), &status) == 0)
        return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    char parent[PATH_MAX];
    if (realpath(ParentOf(target.path).c_str(), parent))
        return "new " + std::string(parent) + "/" + FileNameOf(target.path);
    return "new " + fs::path(target.path).lexically_normal().string();
}

bool IsDirectTarget(const std::string& path) {
    try {
        const Target target = ResolveTarget(path);
        if (target.descriptor >= 0) return true;
        struct stat status;
        return stat(target.path.c_str(), &status) == 0 &&
               (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
    } catch (const OutputError&) {
        return false;
    }
}

StagedOutput::StagedOutput(const std::string& path, Content content)
    : name_(path), content_(content) {
    RequireName(name_, "file");
    const Target target = ResolveTarget(name_);
    target_ = target.path;
    struct stat status;
    bool exists = false;
    if (target.descriptor >= 0 && ClosedAtStart(target.descriptor)) {
        // Closed when the program started (`>&-`): written to, it would fail as it does
        // for cat; the stand-in put there is for the program's own messages only.
        const std::string standard = StandardDescriptorName(target.descriptor);
        throw OutputError(
            (name_ == "-" ? standard : "cannot write " + name_ + " (" + standard + ")") + ": " +
            std::strerror(EBADF));
    }
    if (target.descriptor >= 0) {
        // The caller's descriptor is written where it stands; ours is a copy, so closing it
        // leaves the caller's open.
        direct_ = true;
        direct_fd_ = fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
        if (direct_fd_ < 0) ThrowSystemError("cannot write " + name_);
        const int flags = fcntl(direct_fd_, F_GETFL);
        if ((flags & O_ACCMODE) == O_RDONLY) {
            close_fd();
            Fail("cannot write " + name_, EBADF);
        }
    } else {
        exists = stat(target_.c_str(), &status) == 0;
        if (!exists && errno != ENOENT) ThrowSystemError("cannot write " + name_);
        if (exists && S_ISDIR(status.st_mode)) throw OutputError(name_ + " is a directory");
        direct_ = exists && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
        if (exists && !direct_ && !S_ISREG(status.st_mode))
            throw OutputError(name_ + " is neither a file, a device nor a named pipe");
    }

    if (direct_ && direct_fd_ < 0) {
        // A pipe's open waits for its reader, as any writer's does.
        direct_fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (direct_fd_ < 0) ThrowSystemError("cannot write " + name_);
    }
    if (direct_ && content_ == Content::kStream) {
        fd_ = direct_fd_;
        direct_fd_ = -1;
        file_path_ = target_;
        return;
    }
    if (direct_) {
        const SignalsHeld held;
        try {
            fd_ = MakeTemporaryFile(file_path_);
        } catch (const OutputError&) {
            close_fd();
            throw;
        }
        cleanup_ = ExitCleanup::file(file_path_);
        return;
    }
    if (exists) {
        // Opened as open() would open it for writing (the kernel's permission checks, and
        // root's powers), never truncated: a file the user may not write is refused.
        // Its links were followed under the rule above: one put there since is not.
        target_fd_ =
            ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened;
        if (target_fd_ < 0) ThrowSystemError("cannot write " + name_);
        if (fstat(target_fd_, &opened) != 0 || !SameFile(opened, status)) {
            close_fd();
            throw OutputError("cannot write " + name_ + ": it changed while being opened");
        }
    }
    file_path_ = HiddenTemplate(ParentOf(target_), FileNameOf(target_));
    const SignalsHeld held;
    fd_ = mkostemp(file_path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error_number = errno;
        close_fd();
        Fail("cannot write " + name_, error_number);
    }
    cleanup_ = ExitCleanup::file(file_path_);
    // An existing file keeps its mode and, where allowed, its owner; a new one gets the
    // usual mode instead of mkstemp's private one.
    fchmod(fd_, exists ? status.st_mode & 07777 : UsualMode(0666));
    if (exists && (status.st_uid != geteuid() || status.st_gid != getegid())) [[maybe_unused]]
        const int ignored = fchown(fd_, status.st_uid, status.st_gid);
}

StagedOutput::~StagedOutput() {
    discard();
}

void StagedOutput::write(const void* data, size_t size) {
    if (write_errno_ != 0 || !pending_) return;
    write_errno_ = WriteAll(fd_, data, size);
}

void StagedOutput::commit() {
    if (!pending_) return;
    if (write_errno_ != 0) fail("cannot write " + name_, write_errno_);
    int error_number = 0;
    if (direct_ && content_ == Content::kWholeFile && !CopyInto(fd_, direct_fd_, error_number))
        fail("cannot write " + name_, error_number);
    if (direct_fd_ >= 0 && ::close(direct_fd_) != 0) {
        direct_fd_ = -1;
        fail("cannot write " + name_, errno);
    }
    direct_fd_ = -1;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write " + name_, errno);
    if (direct_) {
        if (content_ == Content::kWholeFile) unlink(file_path_.c_str());
    } else {
        // What is replaced is the file that was opened as allowed, not one put there since.
        struct stat opened, now;
        if (target_fd_ >= 0 && (fstat(target_fd_, &opened) != 0 ||
                                stat(target_.c_str(), &now) != 0 || !SameFile(opened, now)))
            fail("cannot put the finished file at " + name_ +
                     ": another file took its place while it was being written",
                 0);
        if (rename(file_path_.c_str(), target_.c_str()) != 0)
            fail("cannot put the finished file at " + name_, errno);
    }
    close_fd();
    cleanup_.release();
    pending_ = false;
}

void StagedOutput::fail(const std::string& what, int error_number) {
    discard();
    if (error_number == 0) throw OutputError(what);
    throw OutputError(what + ": " + std::strerror(error_number));
}

void StagedOutput::close_fd() {
    for (int* fd : {&fd_, &direct_fd_, &target_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void StagedOutput::discard() {
    if (!pending_) return;
    pending_ = false;
    close_fd();
    if (!direct_ || content_ == Content::kWholeFile) unlink(file_path_.c_str());
    cleanup_.release();
}

std::string StagedOutput::scratch_directory() const {
    return direct_ ? TemporaryDirectory() : ParentOf(target_);
}

StagedOutput::Scratch::Scratch(const std::string& directory, const std::string& stem)
    : path_(HiddenTemplate(directory, stem)) {
    const SignalsHeld held;
    const int fd = mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) {
        if (directory == TemporaryDirectory()) FailInTemporaryDirectory(directory);
        ThrowSystemError("cannot make a scratch file in " + directory);
    }
    cleanup_ = ExitCleanup::file(path_);
    ::close(fd);
}

StagedOutput::Scratch::~Scratch() {
    unlink(path_.c_str());
}

StagedDirectory::StagedDirectory(std::string path, EntryTest ours)
    : name_(WithoutTrailingSlashes(std::move(path))), ours_(ours) {
    RequireName(name_, "new directory");
    if (ResolveTarget(name_).descriptor >= 0)
        throw OutputError(name_ + " is an open descriptor, which cannot take a directory");
    target_ = ResolveTarget(name_).path;
    struct stat status;
    const bool exists = stat(target_.c_str(), &status) == 0;
    require_replaceable(exists);
    temp_path_ = HiddenTemplate(ParentOf(target_), FileNameOf(target_));
    const SignalsHeld held;
    if (!mkdtemp(temp_path_.data())) ThrowSystemError("cannot write " + name_);
    cleanup_ = ExitCleanup::directory(temp_path_);
    chmod(temp_path_.c_str(), exists ? status.st_mode & 07777 : UsualMode(0777));
}

void StagedDirectory::require_replaceable(bool exists) const {
    if (!exists) return;
    const auto refuse = [&] {
        throw OutputError(name_ +
                          " already exists and is not an empty directory of this program's frames");
    };
    std::error_code error;
    if (!fs::is_directory(target_, error)) throw OutputError(name_ + " is not a directory");
    for (fs::directory_iterator entry(target_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string file_name = entry->path().filename().string();
        if (!ours_ || !ours_(file_name) || !entry->is_regular_file(error) ||
            entry->is_symlink(error))
            refuse();
    }
    if (error) Fail("cannot read " + name_, error.value());
}

StagedDirectory::~StagedDirectory() {
    discard();
}

void StagedDirectory::commit() {
    if (!pending_) return;
    struct stat status;
    const bool exists = stat(target_.c_str(), &status) == 0;
    try {
        require_replaceable(exists);
    } catch (const OutputError&) {
        discard();
        throw;
    }
    // The finished directory and the earlier one change places at once, so the name
    // always holds a whole set of frames; the earlier set then goes with the staging name.
    if (exists &&
        renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
        pending_ = false;
        std::error_code ignored;
        fs::remove_all(temp_path_, ignored);
        cleanup_.release();
        return;
    }
    if (exists && errno != EINVAL && errno != ENOSYS) {
        const int error_number = errno;
        discard();
        Fail("cannot put the finished frames at " + name_, error_number);
    }
    if (exists) {
        // A file system that cannot exchange: the earlier frames go first.
        std::error_code error;
        for (fs::directory_iterator entry(target_, error), end; !error && entry != end;
             entry.increment(error))
            fs::remove(entry->path(), error);
    }
    if (rename(temp_path_.c_str(), target_.c_str()) != 0) {
        const int error_number = errno;
        discard();
        Fail("cannot put the finished frames at " + name_, error_number);
    }
    cleanup_.release();
    pending_ = false;
}

void StagedDirectory::discard() {
    if (!pending_) return;
    pending_ = false;
    std::error_code ignored;
    fs::remove_all(temp_path_, ignored);
    cleanup_.release();
}

void WriteOutputFile(const std::string& path, const std::string& content) {
    StagedOutput output(path, StagedOutput::Content::kStream);
    output.write(content.data(), content.size());
    output.commit();
}

}  // namespace process

#include "process/staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "process/write_all.h"

namespace frontend {

namespace fs = std::filesystem;

void ThrowSystemError(const std::string& what) {
    throw OutputError(what + ": " + std::strerror(errno));
}

namespace {

// Links on the way to an output, as the kernel allows for one path.
constexpr int kMaxLinkHops = 40;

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

std::string TemporaryDirectory() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

// "DIR/.STEM.tmp-XXXXXX", ready for mkstemp or mkdtemp.
std::string HiddenTemplate(const std::string& directory, const std::string& stem) {
    std::string name(1, '.');  // appended: GCC 12 warns falsely (-Wrestrict) on "." + std::string
    name.append(stem).append(".tmp-XXXXXX");
    return (fs::path(directory) / name).string();
}

mode_t UsualMode(mode_t mode) {
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask;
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

}  // namespace

std::string ResolveOutputPath(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0) ThrowSystemError("cannot follow the link " + path);
        link.resize(static_cast<size_t>(length));
        current = link.front() == '/' ? link : (fs::path(ParentOf(current)) / link).string();
    }
    errno = ELOOP;
    ThrowSystemError("cannot follow the link " + path);
}

std::string OutputIdentity(const std::string& path) {
    const std::string target = ResolveOutputPath(WithoutTrailingSlashes(path));
    struct stat status;
    if (stat(target.c_str(), &status) == 0)
        return "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    char parent[PATH_MAX];
    if (realpath(ParentOf(target).c_str(), parent))
        return "new " + std::string(parent) + "/" + FileNameOf(target);
    return "new " + fs::path(target).lexically_normal().string();
}

bool IsDirectTarget(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 &&
           (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
}

StagedOutput::StagedOutput(const std::string& path, Content content)
    : name_(path), content_(content) {
    RequireName(name_, "file");
    target_ = ResolveOutputPath(name_);
    struct stat status;
    const bool exists = stat(target_.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) ThrowSystemError("cannot write " + name_);
    if (exists && S_ISDIR(status.st_mode)) throw OutputError(name_ + " is a directory");
    direct_ = exists && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode));
    if (exists && !direct_ && !S_ISREG(status.st_mode))
        throw OutputError(name_ + " is neither a file, a device nor a named pipe");

    if (direct_) {
        // A pipe's open waits for its reader, as any writer's does.
        direct_fd_ = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (direct_fd_ < 0) ThrowSystemError("cannot write " + name_);
        if (content_ == Content::kStream) {
            fd_ = direct_fd_;
            direct_fd_ = -1;
            file_path_ = target_;
            return;
        }
    }
    file_path_ = HiddenTemplate(direct_ ? TemporaryDirectory() : ParentOf(target_),
                                direct_ ? "velvet1-output" : FileNameOf(target_));
    fd_ = mkostemp(file_path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error_number = errno;
        if (direct_fd_ >= 0) ::close(direct_fd_);
        errno = error_number;
        ThrowSystemError("cannot write " + name_);
    }
    if (!direct_) {
        // An existing file keeps its mode and, where allowed, its owner; a new one gets
        // the usual mode instead of mkstemp's private one.
        fchmod(fd_, exists ? status.st_mode & 07777 : UsualMode(0666));
        if (exists && (status.st_uid != geteuid() || status.st_gid != getegid())) [[maybe_unused]]
            const int ignored = fchown(fd_, status.st_uid, status.st_gid);
    }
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
    } else if (rename(file_path_.c_str(), target_.c_str()) != 0) {
        fail("cannot put the finished file at " + name_, errno);
    }
    pending_ = false;
}

void StagedOutput::fail(const std::string& what, int error_number) {
    discard();
    throw OutputError(what + ": " + std::strerror(error_number));
}

void StagedOutput::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    if (direct_fd_ >= 0) ::close(direct_fd_);
    fd_ = direct_fd_ = -1;
}

void StagedOutput::discard() {
    if (!pending_) return;
    pending_ = false;
    close_fd();
    if (!direct_ || content_ == Content::kWholeFile) unlink(file_path_.c_str());
}

std::string StagedOutput::scratch_directory() const {
    return direct_ ? TemporaryDirectory() : ParentOf(target_);
}

StagedOutput::Scratch::Scratch(const std::string& directory, const std::string& stem)
    : path_(HiddenTemplate(directory, stem)) {
    const int fd = mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) ThrowSystemError("cannot make a scratch file in " + directory);
    ::close(fd);
}

StagedOutput::Scratch::~Scratch() {
    unlink(path_.c_str());
}

StagedDirectory::StagedDirectory(std::string path)
    : name_(WithoutTrailingSlashes(std::move(path))) {
    RequireName(name_, "new directory");
    target_ = ResolveOutputPath(name_);
    struct stat status;
    const bool exists = stat(target_.c_str(), &status) == 0;
    std::error_code error;
    if (exists && !(S_ISDIR(status.st_mode) && fs::is_empty(target_, error) && !error))
        throw OutputError(name_ + " already exists and is not an empty directory");
    temp_path_ = HiddenTemplate(ParentOf(target_), FileNameOf(target_));
    if (!mkdtemp(temp_path_.data())) ThrowSystemError("cannot write " + name_);
    chmod(temp_path_.c_str(), exists ? status.st_mode & 07777 : UsualMode(0777));
}

StagedDirectory::~StagedDirectory() {
    discard();
}

void StagedDirectory::commit() {
    if (!pending_) return;
    // An empty directory of that name is replaced; rename refuses anything else.
    if (rename(temp_path_.c_str(), target_.c_str()) != 0) {
        const int error_number = errno;
        discard();
        throw OutputError("cannot put the finished frames at " + name_ + ": " +
                          std::strerror(error_number));
    }
    pending_ = false;
}

void StagedDirectory::discard() {
    if (!pending_) return;
    pending_ = false;
    std::error_code ignored;
    fs::remove_all(temp_path_, ignored);
}

void WriteOutputFile(const std::string& path, const std::string& content) {
    StagedOutput output(path, StagedOutput::Content::kStream);
    output.write(content.data(), content.size());
    output.commit();
}

}  // namespace frontend

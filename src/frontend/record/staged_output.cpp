/*
 * Reserves a uniquely named temporary entry beside the target on construction, lets the caller
 * fill it, and renames it to the target on commit. The flag pending_ says whether the temporary
 * entry is still ours to remove: a successful commit or a discard clears it, and later calls then
 * do nothing. A rename that fails throws with the flag still set, so the destructor cleans up.
 */
#include "frontend/record/staged_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/record/record_error.h"

namespace frontend {

void ThrowSystemError(const std::string& what) {
    throw RecordError(what + ": " + std::strerror(errno));
}

namespace {

std::string TempTemplateBeside(const std::string& final_path) {
    const std::filesystem::path path(final_path);
    std::filesystem::path parent = path.parent_path();
    // A bare "out.mp4" has an empty parent; with "." the result is "./.out.mp4.tmp-XXXXXX".
    if (parent.empty()) parent = ".";
    // Appended: GCC 12 warns falsely (-Wrestrict) on "." + std::string.
    std::string hidden_name(1, '.');
    // mkstemp and mkdtemp need the six X at the very end and overwrite them in place.
    hidden_name.append(path.filename().string()).append(".tmp-XXXXXX");
    return (parent / hidden_name).string();
}

void RequireName(const std::string& final_path, const char* what) {
    const std::filesystem::path path(final_path);
    if (final_path.empty() || path.filename().empty() || path.filename() == "." ||
        path.filename() == "..")
        throw RecordError("\"" + final_path + "\" is not the name of a new " + what);
}

// "frames/" names the directory "frames".
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// mkstemp and mkdtemp make private entries; the finished output gets the usual mode.
void GiveUsualMode(const std::string& path, mode_t mode) {
    // The mask can only be read by setting it, so it is put back at once. With mask 022, 0666
    // becomes 0644 and 0777 becomes 0755.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(path.c_str(), mode & ~mask);
}

bool IsEmptyDirectory(const std::string& path) {
    // A path that cannot be examined counts as not empty, so the caller refuses it.
    std::error_code error;
    return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) &&
           !error;
}

}  // namespace

StagedFile::StagedFile(std::string final_path) : final_path_(std::move(final_path)) {
    RequireName(final_path_, "file");
    struct stat status;
    // Checked early, before any frame is encoded. An existing plain file passes and is replaced at
    // commit.
    if (stat(final_path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw RecordError(final_path_ + " is a directory");
    std::string name = TempTemplateBeside(final_path_);
    const int fd = mkstemp(name.data());
    if (fd < 0) ThrowSystemError("cannot create a file beside " + final_path_);
    close(fd);
    temp_path_ = name;
    GiveUsualMode(temp_path_, 0666);
}

StagedFile::~StagedFile() {
    discard();
}

void StagedFile::commit() {
    if (!pending_) return;
    if (rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        ThrowSystemError("cannot rename the finished file to " + final_path_);
    pending_ = false;
}

void StagedFile::discard() {
    if (!pending_) return;
    unlink(temp_path_.c_str());
    pending_ = false;
}

StagedDirectory::StagedDirectory(std::string final_path)
    : final_path_(WithoutTrailingSlashes(std::move(final_path))) {
    // The slashes must be gone by now, because "frames/" has an empty filename. A lone "/" keeps
    // its slash and is refused here.
    RequireName(final_path_, "directory");
    struct stat status;
    // lstat also sees a dangling link, which stat would report as absent.
    if (lstat(final_path_.c_str(), &status) == 0 && !IsEmptyDirectory(final_path_))
        throw RecordError(final_path_ + " already exists and is not an empty directory");
    std::string name = TempTemplateBeside(final_path_);
    if (!mkdtemp(name.data())) ThrowSystemError("cannot create a directory beside " + final_path_);
    temp_path_ = name;
    GiveUsualMode(temp_path_, 0777);
}

StagedDirectory::~StagedDirectory() {
    discard();
}

void StagedDirectory::commit() {
    if (!pending_) return;
    // An empty directory of that name is replaced; rename refuses anything else.
    if (rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        ThrowSystemError("cannot rename the finished frames to " + final_path_);
    pending_ = false;
}

void StagedDirectory::discard() {
    if (!pending_) return;
    std::error_code ignored;
    // The error code overload reports a failed removal without throwing, as this also runs from
    // the destructor.
    std::filesystem::remove_all(temp_path_, ignored);
    pending_ = false;
}

}  // namespace frontend

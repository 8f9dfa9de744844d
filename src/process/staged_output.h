#pragma once
// The one rule every output of the programs follows (the recorder's files, the trace, the
// live front ends' reports), as users of coreutils and ffmpeg expect:
// - "-", /dev/stdout, /dev/stderr and /dev/fd/N are the descriptor already open: written
//   in place at its offset (a pipe, a file opened with >>, a descriptor shared with the
//   shell's other commands), never renamed over;
// - a character device or a named pipe is written to directly, in order, never renamed
//   over (a reader of the pipe gets the whole output);
// - a symbolic link is followed as open() follows it: the file it points to is written and
//   the link stays, but another user's link in a sticky world-writable directory (/tmp) is
//   refused, unless that user owns the directory, whatever the kernel's own setting;
// - an existing regular file is replaced whole, only on success, and keeps its mode; one
//   the user could not open for writing is refused, as cp and > refuse it (root may);
// - a new name appears whole or not at all.
// Files are staged under a hidden name beside their target, so the final rename stays on
// one file system; a signal that ends the process removes them (process/exit_cleanup.h).
// Every failure is an OutputError that names the path and the reason.

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "process/exit_cleanup.h"

namespace process {

struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "what: strerror(errno)" for the last failed system call.
[[noreturn]] void ThrowSystemError(const std::string& what);

// The directory for scratch files that have no place beside their output: $TMPDIR, or
// /tmp when it is not set.
std::string TemporaryDirectory();

// An unnamed file in TemporaryDirectory(), open for reading and writing; throws
// OutputError naming $TMPDIR when that is where it fails.
int OpenUnnamedTemporaryFile();

// What two outputs must not share: the file's device and inode when it exists, else the
// full path of the new name.
std::string OutputIdentity(const std::string& path);

// An open descriptor, a character device or a named pipe (after following links): a
// target with no file name to say its format by.
bool IsDirectTarget(const std::string& path);

class StagedOutput {
  public:
    enum class Content {
        // Written through write(), in order: a device or pipe gets the bytes as they come.
        kStream,
        // Made as a whole file at file_path(), perhaps by another program and with seeks;
        // for a device or pipe that file is a scratch file in $TMPDIR, copied in on commit.
        kWholeFile,
    };

    StagedOutput(const std::string& path, Content content);  // throws OutputError
    ~StagedOutput();                                         // discards whatever was not committed
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    const std::string& name() const { return name_; }  // as the user gave it
    bool direct() const { return direct_; }
    // kWholeFile: the file to make. Open for writing at fd().
    const std::string& file_path() const { return file_path_; }
    int fd() const { return fd_; }

    // Appends; a failure is kept (with its reason) and reported by commit().
    void write(const void* data, size_t size);
    bool failed() const { return write_errno_ != 0; }

    // Closes the output and puts it under its name; throws OutputError with the reason of
    // the first failure, leaving nothing new behind and an earlier file unchanged.
    void commit();
    void discard();

    // A scratch file for intermediate work that goes with this output (beside it, or in
    // $TMPDIR for a descriptor, device or pipe); removed when the returned object goes.
    class Scratch {
      public:
        Scratch(const std::string& directory, const std::string& stem);  // throws OutputError
        ~Scratch();
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        const std::string& path() const { return path_; }

      private:
        std::string path_;
        ExitCleanup cleanup_;
    };
    std::string scratch_directory() const;

  private:
    [[noreturn]] void fail(const std::string& what, int error_number);
    void close_fd();

    std::string name_;
    std::string target_;     // links followed
    std::string file_path_;  // the staging file, the scratch file, or the target itself
    Content content_;
    bool direct_ = false;
    bool pending_ = true;
    int fd_ = -1;         // what is written: the staging or scratch file, or the target
    int direct_fd_ = -1;  // a device, pipe or descriptor that a scratch file is copied into
    int target_fd_ = -1;  // an existing file, opened for writing as the check that it may be
    int write_errno_ = 0;
    ExitCleanup cleanup_;
};

// A directory of files (--frames DIR), staged the same way beside its target (links
// followed). An existing target is replaced whole when it is an empty directory or one
// holding only files `ours` accepts by name (a run before this one); anything else is
// refused.
class StagedDirectory {
  public:
    using EntryTest = bool (*)(const std::string& file_name);
    explicit StagedDirectory(std::string path, EntryTest ours = nullptr);  // throws OutputError
    ~StagedDirectory();
    StagedDirectory(const StagedDirectory&) = delete;
    StagedDirectory& operator=(const StagedDirectory&) = delete;

    const std::string& temp_path() const { return temp_path_; }
    const std::string& final_path() const { return name_; }
    void commit();  // throws OutputError
    void discard();

  private:
    void require_replaceable(bool exists) const;

    std::string name_;
    std::string target_;
    std::string temp_path_;
    EntryTest ours_;
    bool pending_ = true;
    ExitCleanup cleanup_;
};

// A whole small output (a report) written through the rule above; throws OutputError.
void WriteOutputFile(const std::string& path, const std::string& content);

}  // namespace process

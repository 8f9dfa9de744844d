// The one output rule on every kind of target, for both ways an output is made (written
// in order, or made whole and then put in place): new names, existing files, read-only
// directories and files, named pipes, open descriptors, links (planted ones too), long
// names and a file system that fills up; what a signal leaves behind; the run's report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process/exit_cleanup.h"
#include "process/output_stream.h"
#include "process/program_info.h"
#include "process/runner.h"
#include "process/signals.h"
#include "process/staged_output.h"
#include "process/write_all.h"
#include "show/program.h"

namespace {

namespace fs = std::filesystem;
using process::OutputError;
using process::StagedOutput;
using Content = StagedOutput::Content;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string name = (fs::temp_directory_path() / "velvet_outputs_XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, ignored);
        for (const auto& entry : fs::directory_iterator(path, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::remove_all(path, ignored);
    }
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Writes `content` to `path` as one output of `kind` would: through write() in order, or
// as a whole file made at file_path() by another writer; then commits.
void Produce(const std::string& path, Content kind, const std::string& content) {
    StagedOutput output(path, kind);
    if (kind == Content::kStream) {
        process::OutputStream stream(output);
        stream << content;
        stream.flush();
    } else {
        std::ofstream(output.file_path(), std::ios::binary | std::ios::trunc) << content;
    }
    output.commit();
}

// The failure's message, or "" when `action` succeeded.
std::string FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const OutputError& error) {
        return error.what();
    }
    return "";
}

// A megabyte of varied text: more than a pipe holds, so a reader must take part.
std::string BigContent() {
    std::string text;
    for (int i = 0; text.size() < (1 << 20); ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class OutputTargets : public testing::TestWithParam<Content> {};

TEST_P(OutputTargets, ANewNameAppearsWholeOrNotAtAll) {
    TempDir dir;
    const fs::path path = dir.path / "out.data";
    {
        StagedOutput output(path.string(), GetParam());
        output.write("part", 4);
        EXPECT_FALSE(fs::exists(path)) << "nothing under the name until it is whole";
    }
    EXPECT_TRUE(Names(dir.path).empty()) << "an unfinished output leaves nothing";
    Produce(path.string(), GetParam(), "whole");
    EXPECT_EQ(ReadAll(path), "whole");
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(path), 0666 & ~mask);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"out.data"});
}

TEST_P(OutputTargets, AnExistingFileIsReplacedOnlyOnSuccessAndKeepsItsMode) {
    TempDir dir;
    const fs::path path = dir.path / "kept.data";
    std::ofstream(path) << "earlier";
    fs::permissions(
        path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // 0640
    {
        StagedOutput abandoned(path.string(), GetParam());
        abandoned.write("later", 5);
    }
    EXPECT_EQ(ReadAll(path), "earlier");
    Produce(path.string(), GetParam(), "later");
    EXPECT_EQ(ReadAll(path), "later");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"kept.data"});
}

TEST_P(OutputTargets, ALinkIsFollowedAndStays) {
    TempDir dir;
    fs::create_directory(dir.path / "real");
    std::ofstream(dir.path / "real" / "target") << "earlier";
    fs::create_symlink("real/target", dir.path / "link");
    fs::create_symlink("real/new", dir.path / "dangling");
    Produce((dir.path / "link").string(), GetParam(), "through the link");
    Produce((dir.path / "dangling").string(), GetParam(), "a new target");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "dangling"));
    EXPECT_EQ(ReadAll(dir.path / "real" / "target"), "through the link");
    EXPECT_EQ(ReadAll(dir.path / "real" / "new"), "a new target");
    EXPECT_EQ(Names(dir.path / "real"), (std::vector<std::string>{"new", "target"}));
}

TEST_P(OutputTargets, ANamedPipesReaderGetsTheWholeOutput) {
    TempDir dir;
    const fs::path pipe = dir.path / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = ReadAll(pipe); });
    const std::string content = BigContent();
    Produce(pipe.string(), GetParam(), content);
    reader.join();
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
    struct stat status;
    ASSERT_EQ(lstat(pipe.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "never renamed over";
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"pipe"});
}

TEST_P(OutputTargets, AFullFileSystemNamesTheReasonAndLeavesTheEarlierFile) {
    TempDir dir;
    const fs::path path = dir.path / "full.data";
    std::ofstream(path) << "earlier";
    // A write past RLIMIT_FSIZE fails as on a full disk once SIGXFSZ no longer kills.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit limit, small;
    getrlimit(RLIMIT_FSIZE, &limit);
    small = limit;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // Through write() either way: a whole file's other maker (ffmpeg) reports its own.
    const std::string failure = FailureOf([&] {
        StagedOutput output(path.string(), GetParam());
        const std::string content = BigContent();
        output.write(content.data(), content.size());
        output.commit();
    });
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(failure, "cannot write " + path.string() + ": File too large");
    EXPECT_EQ(ReadAll(path), "earlier");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"full.data"});
}

// Runs `action` without the powers of root (which writes anywhere), in a child process.
// Returns the failure's message, or "" on success.
std::string FailureWithoutRoot(const std::function<void()>& action) {
    if (geteuid() != 0) return FailureOf(action);
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        constexpr uid_t kNobody = 65534;
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const std::string failure = FailureOf(action);
        if (write(pipe_fds[1], failure.data(), failure.size()) < 0) _exit(3);
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string failure;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) failure.append(buffer, got);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return failure;
}

TEST_P(OutputTargets, AReadOnlyDirectoryNamesTheReasonAndGetsNothing) {
    TempDir dir;
    const fs::path locked = dir.path / "locked";
    fs::create_directory(locked);
    std::ofstream(locked / "earlier.data") << "earlier";
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::permissions(locked / "earlier.data", fs::perms::all);
    for (const char* name : {"new.data", "earlier.data"}) {
        const std::string path = (locked / name).string();
        EXPECT_EQ(FailureWithoutRoot([&] { Produce(path, GetParam(), "x"); }),
                  "cannot write " + path + ": Permission denied");
    }
    EXPECT_EQ(Names(locked), std::vector<std::string>{"earlier.data"});
    EXPECT_EQ(ReadAll(locked / "earlier.data"), "earlier");
}

// As cp and > refuse it: a file the user may not write stays as it was, even in a
// directory the user may write; root may replace it, as root's cp does.
TEST_P(OutputTargets, AReadOnlyFileIsRefusedAndKeptExceptForRoot) {
    TempDir dir;
    fs::permissions(dir.path, fs::perms::all);
    const fs::path path = dir.path / "read_only.data";
    std::ofstream(path) << "earlier";
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(FailureWithoutRoot([&] { Produce(path.string(), GetParam(), "later"); }),
              "cannot write " + path.string() + ": Permission denied");
    EXPECT_EQ(ReadAll(path), "earlier");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"read_only.data"});
    if (geteuid() == 0) {
        Produce(path.string(), GetParam(), "later");
        EXPECT_EQ(ReadAll(path), "later");
        EXPECT_EQ(ModeOf(path), 0444u);
    }
}

// A name as long as a directory entry may be: its hidden staging name must fit too.
TEST_P(OutputTargets, ANameOfTheLongestLengthIsWritten) {
    TempDir dir;
    for (const size_t length : {244u, 255u}) {
        const fs::path path = dir.path / std::string(length, 'n');
        Produce(path.string(), GetParam(), "long");
        EXPECT_EQ(ReadAll(path), "long");
        fs::remove(path);
    }
    EXPECT_TRUE(Names(dir.path).empty());
}

// An open descriptor is written in place at its offset, never renamed over: an anonymous
// pipe, a file opened for appending (>>), one shared with what the shell writes before
// and after ({ echo a; ...; echo b; } > f), and "-" for standard output.
TEST_P(OutputTargets, AnOpenDescriptorIsWrittenInPlaceAtItsOffset) {
    TempDir dir;
    const auto fd_name = [](int fd) { return "/dev/fd/" + std::to_string(fd); };

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    std::string from_pipe;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) from_pipe.append(buffer, got);
    });
    const std::string content = BigContent();
    Produce(fd_name(pipe_fds[1]), GetParam(), content);
    close(pipe_fds[1]);
    reader.join();
    close(pipe_fds[0]);
    EXPECT_TRUE(from_pipe == content) << from_pipe.size() << " bytes";

    const fs::path log = dir.path / "log";
    std::ofstream(log) << "earlier\n";
    const int appending = open(log.c_str(), O_WRONLY | O_APPEND);
    Produce(fd_name(appending), GetParam(), "appended\n");
    close(appending);
    EXPECT_EQ(ReadAll(log), "earlier\nappended\n");

    const fs::path shared = dir.path / "shared";
    const int fd = open(shared.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct stat before;
    fstat(fd, &before);
    ASSERT_EQ(write(fd, "a\n", 2), 2);
    Produce(fd_name(fd), GetParam(), "trace\n");
    ASSERT_EQ(write(fd, "b\n", 2), 2);
    EXPECT_EQ(ReadAll(shared), "a\ntrace\nb\n");
    struct stat after;
    ASSERT_EQ(stat(shared.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "never renamed over";

    // "-" and /dev/stdout: this process's standard output, for the while a file.
    std::fflush(stdout);
    const int saved_stdout = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    Produce("-", GetParam(), "dash\n");
    Produce("/dev/stdout", GetParam(), "stdout\n");
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    close(fd);
    EXPECT_EQ(ReadAll(shared), "a\ntrace\nb\ndash\nstdout\n");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"log", "shared"}));
}

INSTANTIATE_TEST_SUITE_P(InOrderAndWhole, OutputTargets,
                         testing::Values(Content::kStream, Content::kWholeFile),
                         [](const testing::TestParamInfo<Content>& info) {
                             return info.param == Content::kStream ? "Stream" : "WholeFile";
                         });

TEST(OutputTargets, DirectoriesAndOtherFilesAreRefused) {
    TempDir dir;
    fs::create_directory(dir.path / "dir");
    for (Content kind : {Content::kStream, Content::kWholeFile}) {
        EXPECT_EQ(FailureOf([&] { StagedOutput((dir.path / "dir").string(), kind); }),
                  (dir.path / "dir").string() + " is a directory");
        EXPECT_EQ(FailureOf([&] { StagedOutput((dir.path / "dir").string() + "/", kind); }),
                  "\"" + (dir.path / "dir").string() + "/\" is not the name of a file");
        EXPECT_NE(FailureOf([&] {
                      StagedOutput((dir.path / "no" / "such").string(), kind);
                  }).find("No such file or directory"),
                  std::string::npos);
    }
    fs::create_symlink("loop", dir.path / "loop");
    EXPECT_NE(FailureOf([&] {
                  StagedOutput((dir.path / "loop").string(), Content::kStream);
              }).find("Too many levels of symbolic links"),
              std::string::npos);
    // A descriptor that is not open, or open only for reading, is said to be bad.
    const int read_only = open(dir.path.c_str(), O_RDONLY);
    for (const int fd : {read_only, 1000}) {
        const std::string name = "/dev/fd/" + std::to_string(fd);
        EXPECT_EQ(FailureOf([&] { StagedOutput(name, Content::kStream); }),
                  "cannot write " + name + ": Bad file descriptor");
    }
    close(read_only);
}

// A name in a message is seen as it is and never acts on the terminal.
TEST(OutputTargets, ControlCharactersInMessagesArePrintedEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"cannot write a\x1b[31mred", "cannot write a\\x1B[31mred"},
        {"line\nnext\ttab\rback", "line\\nnext\\ttab\\rback"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
        {"\xc2\x9b"
         "2J",
         "\\u009B2J"},                                         // U+009B, a C1 CSI in UTF-8
        {"caf\xc3\xa9 \xc2\xa0ok", "caf\xc3\xa9 \xc2\xa0ok"},  // other UTF-8 stays
    };
    for (const auto& [raw, printed] : cases) EXPECT_EQ(process::PrintableText(raw), printed);
}

// A whole file for a pipe is made in $TMPDIR first: a $TMPDIR that is not there is named.
TEST(OutputTargets, AMissingTemporaryDirectoryIsNamed) {
    const char* saved = std::getenv("TMPDIR");
    const std::string saved_value = saved ? saved : "";
    setenv("TMPDIR", "/nonexistent/tmp", 1);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::string name = "/dev/fd/" + std::to_string(pipe_fds[1]);
    const std::string expected =
        "cannot make a temporary file in /nonexistent/tmp (TMPDIR): No such file or directory";
    EXPECT_EQ(FailureOf([&] { StagedOutput(name, Content::kWholeFile); }), expected);
    EXPECT_EQ(FailureOf([] { close(process::OpenUnnamedTemporaryFile()); }), expected);
    saved ? setenv("TMPDIR", saved_value.c_str(), 1) : unsetenv("TMPDIR");
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// open()'s rule for links in a sticky world-writable directory, kept whatever the kernel's
// fs.protected_symlinks says: another user's link there is followed only when that user
// owns the directory, and that for every link of the path (one to a directory on the way
// as well as the last). Root plants the links as the other user, so root alone runs it.
TEST(OutputTargets, APlantedLinkInAStickyDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
    constexpr uid_t kNobody = 65534;
    struct Case {
        uid_t directory_owner;
        uid_t link_owner;
        bool followed;
    };
    const Case cases[] = {
        {0, kNobody, false},       // planted in root's /tmp by someone else
        {kNobody, kNobody, true},  // the directory's owner's own link
        {0, 0, true},              // the caller's own link
    };
    for (const Case& c : cases) {
        for (const bool on_the_way : {false, true}) {
            SCOPED_TRACE(on_the_way ? "a link to a directory on the way" : "the last link");
            TempDir dir;
            const fs::path shared = dir.path / "shared";
            fs::create_directory(shared);
            ASSERT_EQ(chown(shared.c_str(), c.directory_owner, c.directory_owner), 0);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            fs::create_directory(dir.path / "aside");
            const fs::path victim = dir.path / "aside" / "out.trace";
            std::ofstream(victim) << "root's";
            // shared/out.trace -> aside/out.trace, or shared/d -> aside, written as
            // shared/d/out.trace; the caller's own link to it from elsewhere either way.
            const fs::path link = shared / (on_the_way ? "d" : "out.trace");
            fs::create_symlink(on_the_way ? victim.parent_path() : victim, link);
            ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
            const fs::path named = on_the_way ? link / "out.trace" : link;
            const fs::path own_link = dir.path / "mine";
            fs::create_symlink(on_the_way ? link : named, own_link);
            const fs::path via_own = on_the_way ? own_link / "out.trace" : own_link;
            for (const fs::path& name : {named, via_own}) {
                for (Content kind : {Content::kStream, Content::kWholeFile}) {
                    const std::string failure =
                        FailureOf([&] { Produce(name.string(), kind, "x"); });
                    EXPECT_EQ(failure.empty(), c.followed) << failure;
                    EXPECT_EQ(ReadAll(victim), c.followed ? "x" : "root's");
                    std::ofstream(victim) << "root's";
                    if (!c.followed) {
                        EXPECT_EQ(failure, "cannot write " + name.string() +
                                               ": Permission denied (" + link.string() +
                                               " is another user's link in a shared "
                                               "directory, which is not followed)");
                    }
                }
            }
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(Names(shared), std::vector<std::string>{link.filename()});
            EXPECT_EQ(Names(victim.parent_path()), std::vector<std::string>{"out.trace"});
        }
    }
}

TEST(OutputTargets, OneFileHasOneIdentityByEveryNameThatLeadsToIt) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "x";
    fs::create_symlink("file", dir.path / "link");
    fs::create_hard_link(dir.path / "file", dir.path / "hard");
    fs::create_symlink("new", dir.path / "to_new");
    const std::string base = dir.path.string();
    using process::OutputIdentity;
    EXPECT_EQ(OutputIdentity(base + "/file"), OutputIdentity(base + "/link"));
    EXPECT_EQ(OutputIdentity(base + "/file"), OutputIdentity(base + "/hard"));
    EXPECT_EQ(OutputIdentity(base + "/./file"), OutputIdentity(base + "/file"));
    EXPECT_EQ(OutputIdentity(base + "/new"), OutputIdentity(base + "/to_new"));
    EXPECT_EQ(OutputIdentity(base + "/new"),
              OutputIdentity(base + "/../" + dir.path.filename().string() + "/new"));
    EXPECT_NE(OutputIdentity(base + "/new"), OutputIdentity(base + "/file"));
    EXPECT_NE(OutputIdentity(base + "/new"), OutputIdentity(base + "/other"));
}

bool IsOurs(const std::string& name) {
    return name.starts_with("ours_");
}

TEST(StagedDirectory, FollowsALinkAndReplacesOnlyADirectoryOfItsOwnFiles) {
    TempDir dir;
    fs::create_directory(dir.path / "empty");
    fs::create_symlink("empty", dir.path / "frames");
    const auto make = [&](const std::string& name, const std::string& file) {
        process::StagedDirectory frames((dir.path / name).string(), IsOurs);
        std::ofstream(fs::path(frames.temp_path()) / file) << file;
        frames.commit();
    };
    make("frames", "ours_1");
    make("frames", "ours_2");  // an earlier run's files are replaced whole
    EXPECT_TRUE(fs::is_symlink(dir.path / "frames"));
    EXPECT_EQ(Names(dir.path / "empty"), std::vector<std::string>{"ours_2"});

    std::ofstream(dir.path / "empty" / "notes") << "the user's";
    fs::create_directories(dir.path / "nested" / "ours_dir");
    std::ofstream(dir.path / "file") << "x";
    for (const char* refused : {"frames", "nested", "file"}) {
        const std::string path = (dir.path / refused).string();
        EXPECT_NE(FailureOf([&] { process::StagedDirectory(path, IsOurs); }), "") << refused;
    }
    EXPECT_EQ(FailureOf([&] { process::StagedDirectory((dir.path / "frames").string()); }),
              (dir.path / "frames").string() +
                  " already exists and is not an empty directory of this program's frames");
    EXPECT_EQ(Names(dir.path / "empty"), (std::vector<std::string>{"notes", "ours_2"}));
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"empty", "file", "frames", "nested"}));
}

// A pipe made non-blocking, as a terminal or a shared descriptor may be: WriteAll waits
// for the reader instead of failing on EAGAIN, and a reader that is gone is EPIPE.
TEST(WriteAll, WaitsOnANonBlockingPipeAndNamesAGoneReader) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string content = BigContent();
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
    });
    EXPECT_EQ(process::WriteAll(fds[1], content.data(), content.size()), 0);
    close(fds[1]);
    reader.join();
    EXPECT_TRUE(got == content);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    EXPECT_EQ(process::WriteAll(fds[1], "x", 1), EPIPE);
    sigaction(SIGPIPE, &saved, nullptr);
    close(fds[1]);
}

// A reader that stopped reading (a frozen terminal) holds a blocking write only as long
// as the bound.
TEST(WriteAll, GivesUpOnAReaderThatStoppedReadingAfterTheBound) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string content = BigContent();
    EXPECT_EQ(process::WriteAllWithin(fds[1], content.data(), content.size(), 50), ETIMEDOUT);
    EXPECT_EQ(process::WriteAllWithin(fds[1], "", 0, 50), 0);
    close(fds[0]);
    close(fds[1]);
}

// Waits for `child` at most `limit_ms`; kills it when it is still there (a regression
// fails the test instead of hanging it). Returns its wait status.
int WaitBounded(pid_t child, int limit_ms) {
    int status = 0;
    for (int waited_ms = 0; waited_ms < limit_ms; waited_ms += 10) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        usleep(10'000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    ADD_FAILURE() << "still running after " << limit_ms << " ms";
    return status;
}

bool ProcessGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Signals that end the process by default: whatever was staged goes with it, the child
// writing an output is ended, and the process still ends with the signal's own status.
TEST(ExitCleanup, ASignalThatEndsTheProcessLeavesNothingBehind) {
    for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGTERM, SIGHUP}) {
        TempDir dir;
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            process::ProcessSignals signals;
            StagedOutput file((dir.path / "out.data").string(), Content::kStream);
            file.write("x", 1);
            process::StagedDirectory frames((dir.path / "frames").string());
            std::ofstream(fs::path(frames.temp_path()) / "frame") << "x";
            StagedOutput::Scratch scratch(dir.path.string(), "scratch");
            const pid_t writer = fork();  // stands for ffmpeg
            if (writer == 0) {
                pause();
                _exit(0);
            }
            const auto registered = process::ExitCleanup::child(writer);
            if (write(pipe_fds[1], &writer, sizeof writer) != sizeof writer) _exit(3);
            pause();
            _exit(2);
        }
        pid_t writer = -1;
        ASSERT_EQ(read(pipe_fds[0], &writer, sizeof writer), ssize_t(sizeof writer));
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        EXPECT_EQ(Names(dir.path).size(), 3u) << "staged: a file, a directory, a scratch file";
        kill(child, signal);
        const int status = WaitBounded(child, 5000);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
        EXPECT_TRUE(Names(dir.path).empty()) << strsignal(signal);
        EXPECT_TRUE(ProcessGone(writer)) << strsignal(signal);
    }
}

// A front end that asks for nothing: the runner alone writes the report.
class ReportingFrontEnd final : public process::FrontEnd {
  public:
    explicit ReportingFrontEnd(int finishing_fd = -1) : finishing_fd_(finishing_fd) {}
    const process::ProgramInfo& program() const override { return kInfo; }
    bool virtual_clock() const override { return true; }
    bool attach(pc::Machine&, process::ProcessSignals&, std::string&) override { return true; }
    int finish(int exit_code, int, std::string* report) override {
        if (report) *report += "front_end 1\n";
        if (finishing_fd_ >= 0 && write(finishing_fd_, "f", 1) != 1) return 3;
        return exit_code;
    }
    static constexpr char kVariable[] = "VELVET1_TEST_REPORT";

  private:
    static std::string help(std::string_view) { return ""; }
    static constexpr process::ProgramInfo kInfo = {"velvet1-test", help, kVariable};
    int finishing_fd_;
};

int RunReporting(const std::string& report_path) {
    setenv(ReportingFrontEnd::kVariable, report_path.c_str(), 1);
    char name[] = "velvet1-test";
    char* argv[] = {name, nullptr};
    ReportingFrontEnd front_end;
    const int exit_code = process::RunProgram(1, argv, front_end, show::RunVelvet1);
    unsetenv(ReportingFrontEnd::kVariable);
    return exit_code;
}

// A worker that held the signals only once it ran could take one, from its first
// instruction on, while the main thread holds them to make and register a leftover.
TEST(ExitCleanup, AWorkerThreadHoldsEverySignalFromItsStart) {
    sigset_t at_start;
    sigemptyset(&at_start);
    std::thread worker = process::StartWithSignalsHeld(
        [&at_start] { pthread_sigmask(SIG_BLOCK, nullptr, &at_start); });
    worker.join();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGTSTP, SIGWINCH})
        EXPECT_EQ(sigismember(&at_start, signal), 1) << strsignal(signal);
    // The caller's own mask is as it was.
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0);
}

TEST(RunReport, HoldsTheFrontEndsLinesAndTheTimingAndFailsWhenItCannotBeWritten) {
    TempDir dir;
    const fs::path report = dir.path / "report";
    EXPECT_EQ(RunReporting(report.string()), 0);
    const std::string text = ReadAll(report);
    EXPECT_TRUE(text.starts_with("front_end 1\nwall_us ")) << text;
    EXPECT_NE(text.find("\nnominal_us "), std::string::npos) << text;
    EXPECT_NE(text.find("\nstartup_us "), std::string::npos) << text;
    EXPECT_EQ(RunReporting((dir.path / "no" / "such" / "report").string()),
              process::kExitFrontEndFailed);
}

// The report goes to a named pipe nobody reads: the open waits, as any writer's does, and
// the first SIGTERM ends the wait and the process with it.
TEST(RunReport, ASignalEndsAReportThatWaitsForItsReader) {
    TempDir dir;
    const fs::path fifo = dir.path / "report";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        setenv(ReportingFrontEnd::kVariable, fifo.c_str(), 1);
        char name[] = "velvet1-test";
        char* argv[] = {name, nullptr};
        ReportingFrontEnd front_end(pipe_fds[1]);
        _exit(process::RunProgram(1, argv, front_end, show::RunVelvet1));
    }
    char finishing = 0;
    ASSERT_EQ(read(pipe_fds[0], &finishing, 1), 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    usleep(100'000);  // into the open that waits for a reader
    kill(child, SIGTERM);
    const int status = WaitBounded(child, 5000);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace

// The one output rule on every kind of target, for both ways an output is made (written
// in order, or made whole and then put in place): new names, existing files, read-only
// directories, named pipes, links, and a file system that fills up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process/output_stream.h"
#include "process/staged_output.h"
#include "process/write_all.h"

namespace {

namespace fs = std::filesystem;
using frontend::OutputError;
using frontend::StagedOutput;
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
        frontend::OutputStream stream(output);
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
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);  // 0440
    {
        StagedOutput abandoned(path.string(), GetParam());
        abandoned.write("later", 5);
    }
    EXPECT_EQ(ReadAll(path), "earlier");
    Produce(path.string(), GetParam(), "later");
    EXPECT_EQ(ReadAll(path), "later");
    EXPECT_EQ(ModeOf(path), 0440u);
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
}

TEST(OutputTargets, OneFileHasOneIdentityByEveryNameThatLeadsToIt) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "x";
    fs::create_symlink("file", dir.path / "link");
    fs::create_hard_link(dir.path / "file", dir.path / "hard");
    fs::create_symlink("new", dir.path / "to_new");
    const std::string base = dir.path.string();
    using frontend::OutputIdentity;
    EXPECT_EQ(OutputIdentity(base + "/file"), OutputIdentity(base + "/link"));
    EXPECT_EQ(OutputIdentity(base + "/file"), OutputIdentity(base + "/hard"));
    EXPECT_EQ(OutputIdentity(base + "/./file"), OutputIdentity(base + "/file"));
    EXPECT_EQ(OutputIdentity(base + "/new"), OutputIdentity(base + "/to_new"));
    EXPECT_EQ(OutputIdentity(base + "/new"),
              OutputIdentity(base + "/../" + dir.path.filename().string() + "/new"));
    EXPECT_NE(OutputIdentity(base + "/new"), OutputIdentity(base + "/file"));
    EXPECT_NE(OutputIdentity(base + "/new"), OutputIdentity(base + "/other"));
}

TEST(StagedDirectory, FollowsALinkToAnEmptyDirectoryAndNeverReplacesFiles) {
    TempDir dir;
    fs::create_directory(dir.path / "empty");
    fs::create_symlink("empty", dir.path / "frames");
    {
        frontend::StagedDirectory frames((dir.path / "frames").string());
        std::ofstream(fs::path(frames.temp_path()) / "frame_000000.png") << "png";
        frames.commit();
    }
    EXPECT_TRUE(fs::is_symlink(dir.path / "frames"));
    EXPECT_EQ(Names(dir.path / "empty"), std::vector<std::string>{"frame_000000.png"});
    EXPECT_EQ(FailureOf([&] { frontend::StagedDirectory((dir.path / "frames").string()); }),
              (dir.path / "frames").string() + " already exists and is not an empty directory");
    std::ofstream(dir.path / "file") << "x";
    EXPECT_NE(FailureOf([&] { frontend::StagedDirectory((dir.path / "file").string()); }), "");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"empty", "file", "frames"}));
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
    EXPECT_EQ(frontend::WriteAll(fds[1], content.data(), content.size()), 0);
    close(fds[1]);
    reader.join();
    EXPECT_TRUE(got == content);

    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    EXPECT_EQ(frontend::WriteAll(fds[1], "x", 1), EPIPE);
    sigaction(SIGPIPE, &saved, nullptr);
    close(fds[1]);
}

// A reader that stopped reading (a frozen terminal) holds a blocking write only as long
// as the bound.
TEST(WriteAll, GivesUpOnAReaderThatStoppedReadingAfterTheBound) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string content = BigContent();
    EXPECT_EQ(frontend::WriteAllWithin(fds[1], content.data(), content.size(), 50), ETIMEDOUT);
    EXPECT_EQ(frontend::WriteAllWithin(fds[1], "", 0, 50), 0);
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

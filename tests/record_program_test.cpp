// The recorder as a whole: every output that cannot be written ends the show at once,
// is reported in one line and leaves nothing behind, whichever output it is.

#include "record/record_program.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/machine.h"
#include "process/signals.h"
#include "show/program.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string name = (fs::temp_directory_path() / "velvet-program-XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

struct Outcome {
    int code = -1;
    int64_t show_end_us = -1;
};

// Records with `args` in a child whose files may not grow past `limit_bytes` (the child's
// own resource limit, so nothing else is touched).
Outcome RecordWithFileLimit(const std::vector<std::string>& args, rlim_t limit_bytes) {
    int channel[2];
    if (pipe(channel) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const rlimit limit = {limit_bytes, limit_bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        Outcome outcome;
        {
            process::ProcessSignals signals;  // SIGXFSZ ignored: the write fails instead
            record::RecordProgram program;
            std::vector<std::string> show_args;
            pc::VirtualClock clock;
            pc::Machine machine(clock);
            std::string error;
            if (!program.parse_arguments(args, show_args) &&
                program.attach(machine, signals, error)) {
                const int show_code = show::RunVelvet1(machine);
                outcome.show_end_us = clock.now_us();
                outcome.code = program.finish(show_code, 0, {});
            }
        }
        const bool sent = write(channel[1], &outcome, sizeof outcome) == sizeof outcome;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    Outcome outcome;
    if (read(channel[0], &outcome, sizeof outcome) != sizeof outcome) outcome = {};
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return outcome;
}

TEST(RecordProgram, AnOutputThatCannotBeWrittenEndsTheShowAndLeavesNothing) {
    constexpr int64_t kShowEndUs = 74'039'000;
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "show.trace"},
        {"--audio", "song.wav"},
        {"--cast", "show.cast"},
        {"--video", "show.apng", "--fps", "10"},
    };
    for (const auto& outputs : cases) {
        SCOPED_TRACE(outputs[0]);
        TempDir dir;
        std::vector<std::string> args = outputs;
        args[1] = (dir.path / args[1]).string();
        // A second output that alone would be written whole goes with the failed one.
        args.insert(args.end(), {"--snapshot", "100:" + (dir.path / "early.xb").string()});
        const Outcome outcome = RecordWithFileLimit(args, 128 << 10);
        EXPECT_EQ(outcome.code, 1);
        EXPECT_GT(outcome.show_end_us, 0);
        EXPECT_LT(outcome.show_end_us, kShowEndUs);
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
}

}  // namespace

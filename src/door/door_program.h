#pragma once
// velvet1-door: the show for a bulletin board's caller, started by the board with its
// drop file, or by the system's socket machinery (inetd, systemd Accept=yes) as a telnet
// service with --telnet.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "door/caller_link.h"
#include "door/door_presenter.h"
#include "door/drop_file.h"
#include "process/program_info.h"
#include "process/runner.h"

namespace door {

extern const process::ProgramInfo kVelvet1DoorInfo;

// Exit codes, as the manual lists them; a caller who hangs up ends the show as SIGHUP
// would (129).
inline constexpr int kDoorExitCannotStart =
    process::kExitFrontEndFailed;  // drop file, handle, terminal
inline constexpr int kDoorExitUsage = 2;
inline constexpr int kDoorExitHungUp = 128 + 1;  // SIGHUP's number

// VELVET1_DOOR_VIRTUAL_CLOCK=1, a test hook: the show on the virtual clock, every frame
// sent, the caller waited for.
inline constexpr char kDoorVirtualClockVariable[] = "VELVET1_DOOR_VIRTUAL_CLOCK";

// VELVET1_DOOR_REPORT: the run's figures at the end, as every program writes its report
// (process/program_info.h): the process, its exit code, the time it waited for the
// caller after the show, its processor time and peak resident memory, then the show's
// wall, nominal and start-up times. Many doors at once write theirs to one named pipe,
// each in one piece.
inline constexpr char kDoorReportVariable[] = "VELVET1_DOOR_REPORT";

struct DoorOptions {
    bool telnet = false;
    int hold_s = 0;              // --hold: the closing line kept until a key, at most this long
    std::string drop_file_path;  // empty: none (only with --telnet)
    // What a board's socket carries, where the sysop says (--raw-socket, --telnet-socket);
    // else found out: Synchronet's relay carries no telnet, other boards' sockets do.
    std::optional<LinkProtocol> socket_protocol;
};

// The command line (and $BBSDEV_DRP where it names no drop file); null with a message.
std::optional<DoorOptions> ParseDoorArguments(std::span<const std::string> args,
                                              const char* bbsdev_drp, std::string& error);

// The drop file at `path`: read and parsed, or null with the one line (the system's
// reason where it cannot be read). Never waits: a FIFO or a device is refused unread.
std::optional<DropFile> LoadDropFile(const std::string& path, std::string& error);

// Synchronet runs a native socket door with /dev/null on standard input and output and a
// pipe it logs, with the program's name in front, on standard error.
bool StandardIoAsSynchronetSetsIt();

class DoorProgram final : public process::FrontEnd {
  public:
    const process::ProgramInfo& program() const override { return info_; }
    std::optional<int> parse_arguments(std::span<const std::string> args,
                                       std::vector<std::string>& show_args) override;
    bool virtual_clock() const override { return virtual_clock_; }
    bool attach(pc::Machine& machine, process::ProcessSignals& signals,
                std::string& error) override;
    int attach_failed_exit_code() const override { return attach_failed_exit_code_; }
    int finish(int exit_code, int signal, std::string* report) override;
    int64_t held_us() const override { return held_us_; }

  private:
    // Its name goes from the messages where the board's log puts it in front already.
    process::ProgramInfo info_ = kVelvet1DoorInfo;
    int attach_failed_exit_code_ = kDoorExitCannotStart;
    process::ProcessSignals* signals_ = nullptr;
    DoorOptions options_;
    bool virtual_clock_ = false;
    std::unique_ptr<CallerLink> link_;
    std::unique_ptr<DoorPresenter> presenter_;
    int64_t held_us_ = 0;  // after the show, waiting for the caller
};

}  // namespace door

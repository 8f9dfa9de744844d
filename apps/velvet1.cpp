// velvet1: the show in the user's terminal, in real time. The run time's report on DOS
// standard output appears under the screen once the terminal has been given back.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/audio/live_audio.h"
#include "frontend/forced_run_error.h"
#include "frontend/terminal/terminal_presenter.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "show/program.h"

namespace {

constexpr char kShowProgramPath[] = "VELVET1.EXE";
constexpr int kExitNoTerminal = 1;

void WriteToStdout(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    frontend::TerminalSettings settings;
    if (!frontend::TerminalSettingsFromEnvironment(settings, error) ||
        !frontend::CheckTerminal(settings, error)) {
        std::fprintf(stderr, "velvet1: %s\n", error.c_str());
        return kExitNoTerminal;
    }

    // A test hook only: sends the program down its run-time error path on cue.
    const auto forced_error =
        frontend::ForcedRunError::FromSetting(std::getenv(frontend::kForcedRunErrorVariable));
    pc::RealClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(kShowProgramPath, std::vector<std::string>(argv + 1, argv + argc));
    // Before the terminal is taken: a missing sound device is reported on a plain line.
    frontend::LiveAudio audio(machine, "velvet1");

    std::unique_ptr<frontend::TerminalPresenter> terminal =
        frontend::TerminalPresenter::Open(machine, settings, error);
    if (!terminal) {
        std::fprintf(stderr, "velvet1: %s\n", error.c_str());
        return kExitNoTerminal;
    }
    machine.exit().output.set_dos_sink([&terminal](std::string_view bytes) {
        terminal->Release();
        WriteToStdout(bytes);
    });

    if (forced_error) forced_error->Attach(machine);
    const int exit_code = show::RunVelvet1(machine);
    terminal->Release();
    return exit_code;
}

// velvet1-vga: the show in a window that looks like a VGA text screen.

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/audio/live_audio.h"
#include "frontend/program_info.h"
#include "frontend/termination_signals.h"
#include "frontend/window/vga_window.h"
#include "frontend/window/window_presenter.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "show/program.h"

int main(int argc, char** argv) {
    frontend::AnswerHelpOrVersion(argc, argv, frontend::kVelvet1VgaInfo);
    pc::RealClock clock;
    pc::Machine machine(clock);
    machine.set_command_line(argv[0], std::vector<std::string>(argv + 1, argv + argc));

    std::string error;
    auto window = frontend::VgaWindow::Open("VELVET1", error);
    if (!window) {
        std::fprintf(stderr, "velvet1-vga: %s\n", error.c_str());
        return 1;
    }
    frontend::LiveAudio audio(machine, "velvet1-vga");
    frontend::WindowPresenter presenter(machine, *window);
    frontend::TerminationSignals signals(machine);
    return show::RunVelvet1(machine);
}

#include "window/window_program.h"

#include <cstdio>
#include <cstdlib>

#include "process/show_timing.h"
#include "process/staged_output.h"

namespace frontend {

bool WindowProgram::attach(pc::Machine& machine, ProcessSignals&, std::string& error) {
    window_ = VgaWindow::open("VELVET1", error);
    if (!window_) return false;
    audio_ = std::make_unique<LiveAudio>(machine, "velvet1-vga");
    presenter_ = std::make_unique<WindowPresenter>(machine, *window_);
    return true;
}

int WindowProgram::finish(int exit_code, int, const RunTimes& times) {
    const char* report_path = std::getenv(kWindowReportVariable);
    if (report_path && *report_path) {
        try {
            WriteOutputFile(
                report_path,
                "frames " + std::to_string(presenter_->frames_handed_over()) + "\npresents " +
                    std::to_string(window_->frames_presented()) + "\n" +
                    TimingReportLines(times.wall_us, times.nominal_us, times.startup_us));
        } catch (const OutputError& failure) {
            std::fprintf(stderr, "velvet1-vga: %s\n", failure.what());
        }
    }
    presenter_.reset();
    audio_.reset();
    window_.reset();
    return exit_code;
}

}  // namespace frontend

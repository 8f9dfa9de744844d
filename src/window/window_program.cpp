#include "window/window_program.h"

#include <string>

namespace frontend {

bool WindowProgram::attach(pc::Machine& machine, ProcessSignals&, std::string& error) {
    window_ = VgaWindow::open("VELVET1", error);
    if (!window_) return false;
    audio_ = std::make_unique<LiveAudio>(machine, program().name);
    presenter_ = std::make_unique<WindowPresenter>(machine, *window_);
    return true;
}

int WindowProgram::finish(int exit_code, int, std::string* report) {
    if (report)
        *report += "frames " + std::to_string(presenter_->frames_handed_over()) + "\npresents " +
                   std::to_string(window_->frames_presented()) + "\n";
    presenter_.reset();
    audio_.reset();
    window_.reset();
    return exit_code;
}

}  // namespace frontend

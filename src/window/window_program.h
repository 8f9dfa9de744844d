#pragma once
// velvet1-vga: the show in a window that looks like a VGA text screen, in real time, with
// the song on the sound device. When the show ends by itself the window keeps its last
// screen, as the DOS screen stayed, until the user closes it or presses a key.
// VELVET1_WINDOW_REPORT=FILE (process/program_info.h) gets the run's figures at the end
// as "key value" lines; they describe the show and the program's exit, and leave out the
// time the last screen was held (held_us says how long that was).

#include <memory>
#include <string>

#include "audio/live_audio.h"
#include "process/program_info.h"
#include "process/runner.h"
#include "window/vga_window.h"
#include "window/window_presenter.h"

namespace window {

inline constexpr char kWindowTitle[] = "Velvet Circuits";

class WindowProgram final : public process::FrontEnd {
  public:
    const process::ProgramInfo& program() const override { return process::kVelvet1VgaInfo; }
    bool attach(pc::Machine& machine, process::ProcessSignals& signals,
                std::string& error) override;
    int finish(int exit_code, int signal, std::string* report) override;
    int64_t held_us() const override { return held_us_; }

  private:
    std::unique_ptr<VgaWindow> window_;
    std::unique_ptr<audio::LiveAudio> audio_;
    std::unique_ptr<WindowPresenter> presenter_;
    int64_t held_us_ = 0;
};

}  // namespace window

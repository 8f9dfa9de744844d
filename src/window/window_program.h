#pragma once
// velvet1-vga: the show in a window that looks like a VGA text screen, in real time, with
// the song on the sound device. VELVET1_WINDOW_REPORT=FILE (process/program_info.h) gets the run's
// figures at the end as "key value" lines.

#include <memory>
#include <string>

#include "audio/live_audio.h"
#include "process/runner.h"
#include "window/vga_window.h"
#include "window/window_presenter.h"

namespace frontend {

class WindowProgram final : public FrontEnd {
  public:
    const ProgramInfo& program() const override { return kVelvet1VgaInfo; }
    bool attach(pc::Machine& machine, ProcessSignals& signals, std::string& error) override;
    int finish(int exit_code, int signal, std::string* report) override;

  private:
    std::unique_ptr<VgaWindow> window_;
    std::unique_ptr<LiveAudio> audio_;
    std::unique_ptr<WindowPresenter> presenter_;
};

}  // namespace frontend

#pragma once
// velvet1: the show in the user's terminal, in real time, with the song on the sound
// device. The run time's report on DOS standard output appears under the screen once the
// terminal has been given back.

#include <memory>
#include <optional>

#include "audio/live_audio.h"
#include "process/runner.h"
#include "terminal/terminal_presenter.h"

namespace terminal {

class TerminalProgram final : public process::FrontEnd {
  public:
    const process::ProgramInfo& program() const override { return process::kVelvet1Info; }
    bool attach(pc::Machine& machine, process::ProcessSignals& signals,
                std::string& error) override;
    int finish(int exit_code, int signal, std::string* report) override;

  private:
    TerminalSettings settings_;
    std::unique_ptr<audio::LiveAudio> audio_;
    std::unique_ptr<TerminalPresenter> terminal_;
};

}  // namespace terminal

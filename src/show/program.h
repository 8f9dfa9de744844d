#pragma once
// The program as it ran on the PC: its modules' start-up in order, then the show.

#include <functional>

#include "multitask/multitask.h"
#include "music/music.h"
#include "palette/dac.h"
#include "palette/effects.h"
#include "pc/machine.h"
#include "runtime/error_report.h"
#include "textscreen/text_screen.h"

namespace show {

// The line the program prints first, in code page 437: its name, author and date.
inline constexpr char kBanner[] = "VELVET1 v1.01 \xFE By CINDER KITE \xFE Released 24/11/1996";

// What the scenes draw with: the console, the DAC, the text cells, the show's 16 faders
// (fader i always drives text colour i) and the effects built on them.
struct Stage {
    pc::Console& console;
    palette::Dac& dac;
    textscreen::TextScreen& screen;
    palette::FaderArray& text_faders;
    palette::Effects& effects;
};

// The steps of the show sequence, in the order they run.
enum class ShowStep {
    Banner,
    HideCursor,
    FadeFoundScreen,
    OpeningScene,
    BoardPage,
    ClosingLine,
    WaitThreeSeconds,
    ShowCursor,
};

// The program's module state and its one straight run: start-up, the show, the exit.
class Program {
  public:
    // `allocate` is where the host's releaser comes from; a test gives a full heap.
    explicit Program(pc::Machine& machine,
                     multitask::HeapAllocator allocate = multitask::AllocateFromHeap);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs start-up, the show and the run time's exit; returns the exit code.
    int Run();

    // Called as each step of the show begins. A test throws pc::RunError from it to send
    // the program down the error path at that point, as a failing site would.
    void set_step_hook(std::function<void(ShowStep)> hook) { step_hook_ = std::move(hook); }

    Stage& stage() { return stage_; }

  private:
    void StartUp();
    void ShowSequence();
    void Step(ShowStep step);

    pc::Machine& machine_;
    // Outlives the run: the run time calls ErrorReport after the show has unwound.
    runtime::ErrorReportModule error_report_;
    music::Music music_;
    multitask::Multitask multitask_;
    palette::Dac dac_;
    textscreen::TextScreen screen_;
    // Static storage on the PC: all bytes zero at load, no constructor run.
    palette::FaderArray text_faders_{};
    palette::Effects effects_;
    Stage stage_;
    std::function<void(ShowStep)> step_hook_;
};

// Runs the whole program on `machine`; returns the exit code.
int RunVelvet1(pc::Machine& machine);

}  // namespace show

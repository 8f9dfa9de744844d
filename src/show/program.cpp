#include "show/program.h"

#include "music/song_module.h"
#include "show/board_page.h"
#include "show/closing.h"
#include "show/opening_scene.h"
#include "textscreen/cursor.h"

namespace show {

namespace {
constexpr uint16_t kFoundScreenFadeSteps = 200;
}  // namespace

Program::Program(pc::Machine& machine, multitask::HeapAllocator allocate)
    : machine_(machine),
      error_report_(machine),
      music_(machine),
      multitask_(machine, allocate),
      dac_(machine),
      screen_(machine),
      effects_(dac_, screen_, text_faders_),
      stage_{machine.console(), dac_, screen_, text_faders_, effects_} {}

int Program::Run() {
    return machine_.Run([this] {
        StartUp();
        ShowSequence();
    });
}

// The run time and its console are started by the machine before this runs. The music
// wrapper's MusicInit comes first here, then the host is detected and the error report
// chained in, before the text screen's start-up.
void Program::StartUp() {
    music_.MusicInit();
    multitask_.MultitaskInit();
    error_report_.InstallErrorReport();
    screen_.InitTextScreen();
}

void Program::Step(ShowStep step) {
    if (step_hook_) step_hook_(step);
}

// One straight line, no input. The error report module's SetBreakHandlers brackets it
// (off first, back last); the song runs from after the first fade to after the closing
// wait.
void Program::ShowSequence() {
    error_report_.SetBreakHandlers(false);
    Step(ShowStep::Banner);
    machine_.console().WriteLn(kBanner);
    Step(ShowStep::HideCursor);
    textscreen::SetCursorStyle(machine_, textscreen::CursorHidden);
    Step(ShowStep::FadeFoundScreen);
    effects_.FadeAllToBlack(kFoundScreenFadeSteps);
    music_.MusicStart(music::SongModule());  // the song plays by itself from here on
    Step(ShowStep::OpeningScene);
    OpeningScene(stage_);
    Step(ShowStep::BoardPage);
    BoardPage(stage_);
    Step(ShowStep::ClosingLine);
    ClosingLine(stage_);
    music_.MusicFadeOut();  // the song fades during the closing wait
    Step(ShowStep::WaitThreeSeconds);
    WaitThreeSeconds(machine_.console(), [this] { multitask_.GiveTimeSlice(); });
    music_.MusicStop();
    music_.MusicFree();
    Step(ShowStep::ShowCursor);
    textscreen::SetCursorStyle(machine_, textscreen::CursorUnderline);
    error_report_.SetBreakHandlers(true);
}

int RunVelvet1(pc::Machine& machine) {
    Program program(machine);
    return program.Run();
}

}  // namespace show

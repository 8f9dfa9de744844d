#include "pc/machine.h"

namespace pc {

Machine::Machine(Clock& clock)
    : clock_(clock),
      scheduler_(clock, vectors_, observers_),
      services_(clock, bus_.vga(), vectors_, scheduler_, interrupt_lock_),
      console_(*this),
      run_time_(vectors_, console_, observers_) {
    // DOS's own Ctrl-C handler ends the program the way the console's does.
    vectors_.install_at(kDosCtrlCHandler, [this] { console_.BreakExit(); });
}

void Machine::report_event(ShowEvent event, int value) {
    // A music call writes the chip next: on its moment, not ahead of it.
    if (event == ShowEvent::kMusicStart || event == ShowEvent::kMusicFadeOut ||
        event == ShowEvent::kMusicStop)
        scheduler_.catch_up();
    observers_.notify([&](ShowObserver* observer) { observer->on_event({event, value}); });
}

}  // namespace pc

#pragma once
// Writes everything the show does to a text stream, one line per event: DAC writes, cell
// stores, waits, pauses, module calls and, last, the exit code.

#include <ostream>

#include "pc/machine.h"

namespace frontend {

class TraceWriter final : public pc::ShowObserver {
  public:
    explicit TraceWriter(std::ostream& out) : out_(out) {}

    // Watches the machine from now on, until the writer is gone.
    void Attach(pc::Machine& machine);

    void on_wait(int delay_ms) override;
    void on_pause(int delay_ms) override;
    void on_event(pc::EventReport report) override;
    void on_exit(int code) override;

    void on_dac_write(int index, pc::Rgb6 color);
    void on_cell_store(int column, int row, pc::TextCell cell);

  private:
    std::ostream& out_;
    pc::Subscription dac_writes_, cell_stores_, show_;
};

}  // namespace frontend

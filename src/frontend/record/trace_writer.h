#pragma once
// Writes everything the show does to a text stream, one line per event: DAC writes, cell
// stores, waits, pauses, module calls and, last, the exit code.

#include <ostream>
#include <string_view>

#include "pc/machine.h"

namespace frontend {

// The first line of every trace file.
inline constexpr std::string_view kTraceHeader = "# velvet1 trace\n";

class TraceWriter final : public pc::ShowObserver {
  public:
    explicit TraceWriter(std::ostream& out) : out_(out) {}

    // Watches the machine from now on. The VGA keeps its observers for good, so the
    // writer must outlive every use of the machine.
    void Attach(pc::Machine& machine);

    void on_wait(int delay_ms) override;
    void on_pause(int delay_ms) override;
    void on_event(std::string_view event) override;
    void on_exit(int code) override;

    void on_dac_write(int index, pc::Rgb6 color);
    void on_cell_store(int column, int row, pc::TextCell cell);

  private:
    std::ostream& out_;
};

}  // namespace frontend

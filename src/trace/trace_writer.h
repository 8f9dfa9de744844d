#pragma once
// Writes everything the show does as text, one line per event: DAC writes, cell stores,
// waits, pauses, module calls and, last, the exit code. The lines are made here and
// handed to a sink, so a writer into memory (the web page) needs no iostreams.

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "pc/colors.h"
#include "pc/machine.h"
#include "pc/text_mode.h"

namespace trace {

// The first line of every trace file.
inline constexpr std::string_view kTraceHeader = "# velvet1 trace\n";

class TraceWriter final : public pc::ShowObserver {
  public:
    using Write = std::function<void(std::string_view text)>;
    using Flush = std::function<void()>;

    // `flush` runs after the exit line, the last of every trace.
    TraceWriter(Write write, Flush flush) : write_(std::move(write)), flush_(std::move(flush)) {}
    explicit TraceWriter(std::ostream& out)
        : TraceWriter([&out](std::string_view text) { out.write(text.data(), text.size()); },
                      [&out] { out.flush(); }) {}
    explicit TraceWriter(std::string& text)
        : TraceWriter([&text](std::string_view line) { text.append(line); }, [] {}) {}

    // Watches the machine from now on, until the writer is gone.
    void attach(pc::Machine& machine);

    void on_wait(int delay_ms) override;
    void on_pause(int delay_ms) override;
    void on_event(pc::EventReport report) override;
    void on_exit(int code) override;

    void on_dac_write(int index, pc::Rgb6 color);
    void on_cell_store(int column, int row, pc::TextCell cell);

  private:
    // One line: the words, then each number after a space.
    void emit(std::string_view words, std::initializer_list<int> numbers);

    Write write_;
    Flush flush_;
    std::string line_;
    pc::Subscription dac_writes_, cell_stores_, show_;
};

}  // namespace trace

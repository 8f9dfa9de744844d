/*
 * Turns the machine's callbacks into lines of text for the sink. Video memory and palette changes
 * come through two observers on the VGA, the rest through the show observer, and all of them end
 * in one formatter that builds the line in a shared buffer and hands it over whole.
 */
#include "trace/trace_writer.h"

#include <charconv>

#include "pc/vga.h"

namespace trace {

void TraceWriter::attach(pc::Machine& machine) {
    dac_writes_ = machine.vga().add_dac_observer(
        [this](int index, pc::Rgb6 color) { on_dac_write(index, color); });
    // The callbacks hold this writer's address, so it must stay in place while subscribed.
    cell_stores_ = machine.vga().add_cell_observer(
        [this](int column, int row, pc::TextCell cell) { on_cell_store(column, row, cell); });
    show_ = machine.add_observer(this);
}

void TraceWriter::emit(std::string_view words, std::initializer_list<int> numbers) {
    line_.assign(words);
    for (int number : numbers) {
        // A 32-bit int needs at most 11 characters, as in -2147483648, so the conversion always
        // fits.
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        line_.push_back(' ');
        line_.append(digits, end);
    }
    line_.push_back('\n');
    write_(line_);
}

void TraceWriter::on_wait(int delay_ms) {
    emit("wait", {delay_ms});
}

void TraceWriter::on_pause(int delay_ms) {
    emit("pause", {delay_ms});
}

void TraceWriter::on_event(pc::EventReport report) {
    emit(pc::EventText(report), {});
}

// The last line of every trace; flushed so that a reader sees a finished file.
void TraceWriter::on_exit(int code) {
    emit("exit", {code});
    flush_();
}

void TraceWriter::on_dac_write(int index, pc::Rgb6 color) {
    emit("dac", {index, color.red, color.green, color.blue});
}

void TraceWriter::on_cell_store(int column, int row, pc::TextCell cell) {
    emit("cell", {column, row, cell.character, cell.attribute});
}

}  // namespace trace

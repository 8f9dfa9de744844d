/*
 * Turns the machine's callbacks into lines of text on one stream, in the order they arrive.
 * Anything that happens before Attach is not recorded, and the stream is held by reference, so it
 * must outlive the writer.
 */
#include "frontend/record/trace_writer.h"

namespace frontend {

void TraceWriter::Attach(pc::Machine& machine) {
    dac_writes_ = machine.vga().add_dac_observer(
        [this](int index, pc::Rgb6 color) { on_dac_write(index, color); });
    cell_stores_ = machine.vga().add_cell_observer(
        [this](int column, int row, pc::TextCell cell) { on_cell_store(column, row, cell); });
    show_ = machine.add_observer(this);
}

void TraceWriter::on_wait(int delay_ms) {
    out_ << "wait " << delay_ms << '\n';
}

void TraceWriter::on_pause(int delay_ms) {
    out_ << "pause " << delay_ms << '\n';
}

void TraceWriter::on_event(pc::EventReport report) {
    out_ << pc::EventText(report) << '\n';
}

// The last line of every trace; flushed so that a reader sees a finished file.
void TraceWriter::on_exit(int code) {
    out_ << "exit " << code << '\n' << std::flush;
}

void TraceWriter::on_dac_write(int index, pc::Rgb6 color) {
    // The conversion to int makes the stream print a number even where a channel has a
    // character-sized type.
    out_ << "dac " << index << ' ' << int{color.red} << ' ' << int{color.green} << ' '
         << int{color.blue} << '\n';
}

void TraceWriter::on_cell_store(int column, int row, pc::TextCell cell) {
    out_ << "cell " << column << ' ' << row << ' ' << int{cell.character} << ' '
         << int{cell.attribute} << '\n';
}

}  // namespace frontend

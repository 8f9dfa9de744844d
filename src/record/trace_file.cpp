/*
 * Passes the trace writer's text through a stream into a staged file, which finish commits.
 */
#include "record/trace_file.h"

#include "record/record_error.h"

namespace record {

TraceFile::TraceFile(pc::Machine& machine, const std::string& path)
    : RecordingOutput(machine),
      output_(path, process::StagedOutput::Content::kStream),
      stream_(output_),
      writer_([this](std::string_view text) { write(text); }, [this] { stream_.flush(); }) {
    // Written before attaching, so no trace line can come ahead of the header.
    write(trace::kTraceHeader);
    writer_.attach(machine);
}

void TraceFile::write(std::string_view text) {
    if (failed()) return;
    stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Committing a failed output only drops it and gives its reason.
    if (output_.failed()) {
        try {
            output_.commit();
        } catch (const RecordError& error) {
            stop_show(error.what());
        }
    }
}

void TraceFile::finish(int64_t) {
    stream_.flush();
    // After a failure, write has already called commit; throwing here avoids a second call.
    if (failed()) throw RecordError(error());
    output_.commit();
}

}  // namespace record

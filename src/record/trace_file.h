#pragma once
// --trace FILE: the trace writer's lines into the file, by the output rule.

#include <string>
#include <string_view>

#include "pc/machine.h"
#include "process/output_stream.h"
#include "process/staged_output.h"
#include "record/recording_output.h"
#include "trace/trace_writer.h"

namespace record {

class TraceFile final : public RecordingOutput {
  public:
    // Stages the file and writes the header; throws RecordError.
    TraceFile(pc::Machine& machine, const std::string& path);

    void finish(int64_t end_us) override;

  private:
    void write(std::string_view text);

    process::StagedOutput output_;
    process::OutputStream stream_;
    trace::TraceWriter writer_;
};

}  // namespace record

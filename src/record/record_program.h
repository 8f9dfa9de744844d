#pragma once
// velvet1-record: the show on a virtual clock, as fast as the machine allows, recorded to
// files. Console output lands in the modelled text memory; only the run time's error
// report, written to DOS standard output, reaches this process's stdout. Every output
// follows the one output rule (process/staged_output.h); a show that did not
// run to its end leaves none of them looking whole.

#include <memory>
#include <optional>
#include <vector>

#include "process/runner.h"
#include "record/record_options.h"
#include "record/recording_output.h"

namespace record {

inline constexpr int kExitOutputFailed = 1;

// The recorder's --help is its usage.
extern const process::ProgramInfo kVelvet1RecordInfo;

class RecordProgram final : public process::FrontEnd {
  public:
    const process::ProgramInfo& program() const override { return kVelvet1RecordInfo; }
    std::optional<int> parse_arguments(std::span<const std::string> args,
                                       std::vector<std::string>& show_args) override;
    bool virtual_clock() const override { return true; }
    bool attach(pc::Machine& machine, process::ProcessSignals& signals,
                std::string& error) override;
    int finish(int exit_code, int signal, std::string* report) override;

  private:
    void abandon();
    void report(const std::string& message) const { process::ReportError(program(), message); }

    RecordOptions options_;
    pc::Machine* machine_ = nullptr;
    process::ProcessSignals* signals_ = nullptr;
    // In the order made; one made later may use one made before (the song feeds the
    // video), so they are finished and dropped from the last back.
    std::vector<std::unique_ptr<RecordingOutput>> outputs_;
};

}  // namespace record

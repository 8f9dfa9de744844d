#pragma once
// The exit-time error report and the break keys kept quiet during the show.
//
// InstallErrorReport saves the Ctrl-C (23h) and Ctrl-Break (1Bh) vectors and chains
// ErrorReport into the run time's exit hook; at every exit ErrorReport reopens the
// standard output through DOS and, after a run-time error, prints the framed report.

#include <cstdint>
#include <functional>
#include <string>

#include "pc/machine.h"

namespace runtime {

// The run time's message for an error code; codes without one give "UNKNOWN".
std::string ErrorMessage(uint8_t code);

class ErrorReportModule {
  public:
    explicit ErrorReportModule(pc::Machine& machine) : machine_(machine) {}
    ErrorReportModule(const ErrorReportModule&) = delete;
    ErrorReportModule& operator=(const ErrorReportModule&) = delete;

    // Start-up: saves vectors 23h then 1Bh and the exit hook, and hooks ErrorReport in.
    void InstallErrorReport();
    // false: NullBreakHandler on 23h then 1Bh; true: the vectors saved at start-up back.
    void SetBreakHandlers(bool restore);
    // The exit hook; only the run time calls it.
    void ErrorReport();

    pc::FarPtr SavedCtrlCVector() const { return saved_ctrl_c_vector_; }
    pc::FarPtr SavedCtrlBreakVector() const { return saved_ctrl_break_vector_; }
    // Where NullBreakHandler sits in the vector table's address space.
    pc::FarPtr NullBreakHandlerAddress();

  private:
    // Entered by Ctrl-C or Ctrl-Break during the show; changes nothing.
    static void NullBreakHandler() {}
    void WriteReportLine(const std::string& line);

    pc::Machine& machine_;
    pc::FarPtr saved_ctrl_c_vector_;
    pc::FarPtr saved_ctrl_break_vector_;
    std::function<void()> saved_exit_hook_;
};

}  // namespace runtime
